/*
 * Keeps two kinds of bookkeeping: notification links between objects, and a pool of numeric IDs in
 * use. A TNotifyLink holds one entry per peer with a count of how often that peer was subscribed;
 * Subscribe also adds a count-0 back entry on the listener so that either side's teardown finds
 * the pair. Notify and DestroyNotify walk the entries while callbacks run, so a removal during a
 * walk only nulls the peer, and Compact sweeps once the outermost walk ends. A shared flag tells a
 * walk whether a callback destroyed the link. TIdPool stores used IDs as merged closed ranges
 * located by binary search.
 */
#include "vekt/VektUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/CodePage.h"
#include "platform/SysUtils.h"

// --- TNotifyLink ---

TNotifyLink::TNotifyLink(void* owner)
    : FOwner(owner) {
    if (!owner) throw Exception("Owner must exist");
}

std::shared_ptr<bool> TNotifyLink::Alive() {
    // The flag is created lazily. Each walk holds its own copy, so the flag outlives the link and
    // can still be read after a callback frees it.
    if (!FAlive) FAlive = std::make_shared<bool>(true);
    return FAlive;
}

TNotifyLink::~TNotifyLink() {
    DestroyNotify();
    // Peers subscribed from inside the destroy callbacks still need their back entries gone.
    for (const TEntry& e : FEntries)
        if (e.Peer) e.Peer->RemovePeer(this);
    // Any walk still on the stack sees this and stops touching the freed link.
    if (FAlive) *FAlive = false;
}

int TNotifyLink::IndexOf(const TNotifyLink* peer) const {
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Peer == peer) return static_cast<int>(i);
    return -1;
}

void TNotifyLink::RemoveAt(int index) {
    // Erasing here would shift the indices a running walk holds. Nulling keeps them stable, and
    // Compact sweeps the entry later.
    if (FWalking > 0) {
        FEntries[index].Peer = nullptr;
        FNeedsCompact = true;
    } else {
        FEntries.erase(FEntries.begin() + index);
    }
}

void TNotifyLink::RemovePeer(const TNotifyLink* peer) {
    int i = IndexOf(peer);
    if (i >= 0) RemoveAt(i);
}

void TNotifyLink::Compact() {
    FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(),
                                  [](const TEntry& e) { return e.Peer == nullptr; }),
                   FEntries.end());
    FNeedsCompact = false;
}

int TNotifyLink::CountOf(const TNotifyLink& peer) const {
    int i = IndexOf(&peer);
    return i < 0 ? -1 : FEntries[i].Count;
}

int TNotifyLink::PeerCount() const {
    return static_cast<int>(std::count_if(FEntries.begin(), FEntries.end(),
                                          [](const TEntry& e) { return e.Peer != nullptr; }));
}

void TNotifyLink::Subscribe(TNotifyLink& listener) {
    // Refused while either side is being destroyed, so no pair can appear that DestroyNotify would
    // miss.
    if (&listener == this || FDestroying || listener.FDestroying) return;
    int i = IndexOf(&listener);
    if (i >= 0)
        ++FEntries[i].Count;
    else
        FEntries.push_back({&listener, 1});
    // The back entry carries count 0, so Notify never sends through it; it only lets the listener
    // unhook the pair.
    if (listener.IndexOf(this) < 0) listener.FEntries.push_back({this, 0});
}

void TNotifyLink::Unsubscribe(TNotifyLink& listener) {
    int i = IndexOf(&listener);
    if (i < 0) return;
    if (FEntries[i].Count > 0) --FEntries[i].Count;
    if (FEntries[i].Count > 0) return;
    int back = listener.IndexOf(this);
    // A pair goes only when both directions reach 0. For example, two Subscribe calls for one
    // listener give count 2, and two Unsubscribe calls are needed before the entries are removed.
    if (back >= 0 && listener.FEntries[back].Count > 0)
        return; // the listener still notifies us: the pair stays
    RemoveAt(i);
    if (back >= 0) listener.RemoveAt(back);
}

void TNotifyLink::Deliver(TNotifyLink& receiver, TNotifyLink& sender, const TNotifyInfo& info) {
    if (!receiver.OnNotify || receiver.FDestroying) return;
    // A copy: the handler may replace the receiver's callback (or free the receiver) while it
    // runs.
    TOnNotify handler = receiver.OnNotify;
    // Exceptions go to the application handler, so one failing peer does not stop delivery to the
    // rest.
    try {
        handler(receiver, sender, info);
    } catch (const std::exception& e) {
        ApplicationHandleException(e);
    } catch (...) {
        ApplicationHandleException(Exception("Unknown exception in a notification handler"));
    }
}

void TNotifyLink::Notify(const TNotifyInfo& info) {
    if (FDestroying || FEntries.empty()) return;
    std::shared_ptr<bool> alive = Alive();
    ++FWalking;
    // Peers subscribed by a callback hear from the next notification on.
    size_t count = FEntries.size();
    for (size_t i = 0; i < count; ++i) {
        // Copied, because a callback's Subscribe may reallocate the vector.
        TEntry e = FEntries[i];
        if (!e.Peer || e.Count <= 0) continue;
        Deliver(*e.Peer, *this, info);
        if (!*alive) return; // a callback freed our owner
    }
    // Only the outermost walk compacts; nested Notify calls from callbacks leave the nulled
    // entries to it.
    if (--FWalking == 0 && FNeedsCompact) Compact();
}

void TNotifyLink::ControlNotify(TVektControl* control, TVektNotify notify) {
    TNotifyInfo info;
    info.Kind = nkControlNotify;
    info.Control = control;
    info.Notify = notify;
    Notify(info);
}

void TNotifyLink::PropNotify(TCustomProp* prop, bool isBefore) {
    TNotifyInfo info;
    info.Kind = isBefore ? nkPropBeforeChanged : nkPropChanged;
    info.Prop = prop;
    Notify(info);
}

void TNotifyLink::DestroyNotify() {
    if (FDestroying) return;
    // With nobody to tell, only the flag is set, and no alive flag is created.
    if (!OnNotify && FEntries.empty()) {
        FDestroying = true;
        return;
    }
    std::shared_ptr<bool> alive = Alive();
    TNotifyInfo info;
    info.Kind = nkDestroy;
    // Set before any callback runs, so Subscribe and Notify refuse this link from now on.
    FDestroying = true;
    if (OnNotify) {
        TOnNotify handler = OnNotify;
        try {
            handler(*this, *this, info);
        } catch (const std::exception& e) {
            ApplicationHandleException(e);
        }
        if (!*alive) return;
    }
    ++FWalking;
    // The walk goes newest first. RemoveAt only nulls entries during the walk, so indices stay
    // valid.
    for (size_t i = FEntries.size(); i-- > 0;) {
        if (i >= FEntries.size() || !FEntries[i].Peer) continue;
        TNotifyLink* peer = FEntries[i].Peer;
        Deliver(*peer, *this, info);
        if (!*alive) return;
        // The callback may have unhooked or freed the peer; only a pair still present is undone.
        if (i < FEntries.size() && FEntries[i].Peer == peer) {
            peer->RemovePeer(this);
            RemoveAt(static_cast<int>(i));
        }
    }
    --FWalking;
    // Entries that callbacks left behind are unhooked from their peers here, and then the whole
    // list is cleared without compacting.
    for (const TEntry& e : FEntries)
        if (e.Peer) e.Peer->RemovePeer(this);
    FEntries.clear();
    FNeedsCompact = false;
}

// --- TIdPool ---

int TIdPool::Find(uint32_t id, size_t& insertAt) const {
    // hi counts ranges, not elements: range k sits at positions 2k and 2k+1.
    size_t lo = 0, hi = FRanges.size() / 2;
    // First range whose last ID is not below id.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (FRanges[2 * mid + 1] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    insertAt = lo;
    // Example: ranges [1,3, 5,7] and id 4 give lo 1, and 5 > 4, so the result is -1 with insertAt
    // 1.
    if (lo < FRanges.size() / 2 && FRanges[2 * lo] <= id) return static_cast<int>(lo);
    return -1;
}

bool TIdPool::IsUsed(uint32_t id) const {
    size_t at;
    return id != 0 && Find(id, at) >= 0;
}

bool TIdPool::Use(uint32_t id) {
    if (id == 0) return false;
    size_t at;
    if (Find(id, at) >= 0) return false;
    size_t ranges = FRanges.size() / 2;
    // Continuing that example, Use(4) finds 3+1 == 4 and 5-1 == 4, so the two ranges merge into
    // [1,7].
    bool joinPrevious = at > 0 && FRanges[2 * (at - 1) + 1] + 1 == id;
    bool joinNext = at < ranges && FRanges[2 * at] - 1 == id;
    if (joinPrevious && joinNext) {
        FRanges[2 * (at - 1) + 1] = FRanges[2 * at + 1];
        FRanges.erase(FRanges.begin() + 2 * at, FRanges.begin() + 2 * at + 2);
    } else if (joinPrevious) {
        FRanges[2 * (at - 1) + 1] = id;
    } else if (joinNext) {
        FRanges[2 * at] = id;
    } else {
        FRanges.insert(FRanges.begin() + 2 * at, {id, id});
    }
    return true;
}

void TIdPool::Release(uint32_t id) {
    size_t at;
    int i = Find(id, at);
    if (i < 0) return;
    uint32_t first = FRanges[2 * i], last = FRanges[2 * i + 1];
    if (first == last)
        FRanges.erase(FRanges.begin() + 2 * i, FRanges.begin() + 2 * i + 2);
    else if (id == first)
        FRanges[2 * i] = id + 1;
    else if (id == last)
        FRanges[2 * i + 1] = id - 1;
    else {
        // An inner ID splits its range: releasing 5 from [3,8] leaves [3,4] and [6,8].
        FRanges[2 * i + 1] = id - 1;
        FRanges.insert(FRanges.begin() + 2 * i + 2, {id + 1, last});
    }
}

uint32_t TIdPool::NewId() {
    uint32_t id = 1;
    // Only a range starting at 1 can cover the smallest free ID. Use merges adjacent ranges and
    // Release leaves gaps, so ranges never touch and the ID after that range's end is free.
    if (!FRanges.empty() && FRanges[0] == 1) {
        // A first range that reaches the maximum means every ID is taken.
        if (FRanges[1] == std::numeric_limits<uint32_t>::max()) return 0;
        id = FRanges[1] + 1;
    }
    Use(id);
    return id;
}
