#pragma once

// The pages of a site's plans as the console shows them: after loading, each scheme's content
// is measured (and, on a scheme without a background picture, moved 50 pixels from its
// top-left corner) and the page size stored in the scheme's user data; the view then fits that
// page. The console's window and every export of a plan go through these, so they agree.

#include <cstdint>

#include "platform/Types.h"

class TVektPanel;
class TVektCustomScheme;

// Page of a scheme whose size nobody knows, document units.
inline constexpr int32_t kFallbackPageWidth = 400000;
inline constexpr int32_t kFallbackPageHeight = 300000;

// The console's view of a plan: plain white, without the page frame and the filled space an
// editor shows around the page; the schemes bring their own frames and backgrounds.
void SetUpPlanView(TVektPanel& panel);

// Stores every scheme's content size plus a 50-pixel margin on each side in its user data
// ("Width", "Height", decimal document units). On a scheme without a background picture the
// visible children's bounds are the content, and every child is moved so that it starts 50
// pixels from the scheme's corner, also where its layer locks it in place: the lock is the
// plan designer's, and walls left behind would no longer match the rooms drawn on them.
void NormalizeSchemes(TVektPanel& panel);

// The page of a scheme NormalizeSchemes measured: its stored "Width" and "Height", or the
// fallback page for a size that is missing or not above 0.
TSize SchemePageSize(TVektCustomScheme& scheme);
