/*
 * Measures each scheme after loading and stores its page size in the scheme's user data. On a
 * scheme without a background picture it also moves the children by one offset. SchemePageSize
 * later reads that size back. Layer locks are lifted at most once per NormalizeSchemes call, on
 * the first scheme whose children move, and are restored when the call returns.
 */
#include "monitor/PlanPages.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/SysUtils.h"
#include "platform/UpdateScope.h"
#include "vekt/VektBase.h"
#include "vekt/VektProps.h"

namespace {

// The scheme's or control's "UserData" property, or null when it has none or it is of another
// type; callers then neither store nor read a size.
TUserDataProp* UserDataOf(TVektControl& control) {
    return dynamic_cast<TUserDataProp*>(control.Props().ByName("UserData"));
}

// Lets every layer's controls move while it lives, and locks the layers again as they were.
class TLayerLocksLifted {
public:
    // Records only the layers that are fixed or read-only, with both of their flags, so the
    // destructor touches nothing it did not change.
    explicit TLayerLocksLifted(TVektPanel& panel) {
        TVektLayers* layers = panel.Layers();
        for (int i = 0; layers && i < layers->Count(); ++i) {
            TVektLayer* layer = layers->Layers(i);
            if (layer->Moveable() && !layer->ReadOnly()) continue;
            FLocked.push_back({layer, layer->Moveable(), layer->ReadOnly()});
            layer->SetReadOnly(false);
            layer->SetMoveable(true);
        }
    }
    ~TLayerLocksLifted() {
        for (const TLock& lock : FLocked) {
            lock.Layer->SetMoveable(lock.Moveable);
            lock.Layer->SetReadOnly(lock.ReadOnly);
        }
    }
    TLayerLocksLifted(const TLayerLocksLifted&) = delete;
    TLayerLocksLifted& operator=(const TLayerLocksLifted&) = delete;

private:
    struct TLock {
        TVektLayer* Layer;
        bool Moveable;
        bool ReadOnly;
    };
    std::vector<TLock> FLocked;
};

} // namespace

void SetUpPlanView(TVektPanel& panel) {
    panel.SetColor(clWhite);
    panel.SetShowDocFrame(false);
    panel.SetDocSpaceFill(false);
}

void NormalizeSchemes(TVektPanel& panel) {
    TVektSchemes* schemes = panel.Schemes();
    if (!schemes) return;
    // Empty until a scheme actually moves children. A panel whose schemes all have pictures never
    // has its locks touched.
    std::optional<TLayerLocksLifted> unlocked;
    for (int s = 0; s < schemes->Count(); ++s) {
        TVektCustomScheme* scheme = schemes->Schemes(s);
        // Bounds start inverted (min at the int32 maximum, max at 0) so the first visible child
        // sets them.
        int64_t minX = std::numeric_limits<int32_t>::max();
        int64_t minY = std::numeric_limits<int32_t>::max();
        int64_t maxX = 0, maxY = 0;
        auto* page = dynamic_cast<TVektScheme*>(scheme);
        TSize picture = page && page->Picture() ? page->Picture()->PictureSize() : TSize();
        const bool fromPicture = picture.Width > 0;
        if (fromPicture) {
            minX = minY = 0;
            // A picture pixel counts as 1000 document units: an 800×600 picture gives
            // 800000×600000, stored as 900000×700000 with the 100000 margin (50000 per side).
            maxX = int64_t(picture.Width) * 1000;
            maxY = int64_t(picture.Height) * 1000;
        } else {
            for (int i = 0; i < scheme->Count(); ++i) {
                TVektControl* child = scheme->Controls(i);
                if (!child->Visible()) continue;
                minX = std::min<int64_t>(minX, child->Left());
                minY = std::min<int64_t>(minY, child->Top());
                maxX = std::max<int64_t>(maxX, int64_t(child->Left()) + child->Width());
                maxY = std::max<int64_t>(maxY, int64_t(child->Top()) + child->Height());
            }
        }
        if (TUserDataProp* data = UserDataOf(*scheme)) {
            // A page without anything visible comes out negative: the view then falls back
            // to the default page.
            data->SetValueByName("Width", std::to_string(Clamp32(maxX - minX + 100000)));
            data->SetValueByName("Height", std::to_string(Clamp32(maxY - minY + 100000)));
        }
        // Picture schemes keep their layout; only the margin is added to the stored size. Hidden
        // children are not measured but are moved below with the rest.
        if (fromPicture || scheme->Count() == 0) continue;
        // Example: children spanning Left 20000 to right edge 320000 give dx 30000, so the
        // leftmost starts at 50000 and the stored width is 300000 + 100000 = 400000.
        const int64_t dx = 50000 - minX;
        const int64_t dy = 50000 - minY;
        if (!unlocked) unlocked.emplace(panel);
        // Brackets the scheme and each child with BeginUpdate/EndUpdate while the coordinates
        // change.
        TUpdateScope update(*scheme, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        for (int i = 0; i < scheme->Count(); ++i) {
            TVektControl* child = scheme->Controls(i);
            TUpdateScope moving(*child, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
            // The sum is computed in 64 bits and narrowed back with Clamp32.
            child->SetLeft(Clamp32(child->Left() + dx));
            child->SetTop(Clamp32(child->Top() + dy));
        }
    }
}

TSize SchemePageSize(TVektCustomScheme& scheme) {
    int32_t width = 0, height = 0;
    if (TUserDataProp* data = UserDataOf(scheme)) {
        if (!TryStrToInt(data->ValueByName("Width"), width)) width = 0;
        if (!TryStrToInt(data->ValueByName("Height"), height)) height = 0;
    }
    return TSize(width > 0 ? width : kFallbackPageWidth, height > 0 ? height : kFallbackPageHeight);
}
