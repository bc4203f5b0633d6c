// The links' device list: nodes from the fault-injectable allocator, the
// list under its mutex, the attach event.
#include "usbkit/device_list.h"

#include <new>

namespace usbkit {

namespace {

template <class T, class... Args>
T* make(Args... args) {
    void* p = allocate(AllocSite::SyncObject, sizeof(T));
    return p != nullptr ? new (p) T(args...) : nullptr;
}

template <class T>
void dispose(T*& p) {
    if (p != nullptr) {
        p->~T();
        release(p);
        p = nullptr;
    }
}

}  // namespace

std::uint32_t DeviceList::create() {
    destroy();
    attach_event_ = make<Event>(false, false);
    mutex_ = make<std::mutex>();
    second_event_ = make<Event>(true, false);
    if (attach_event_ == nullptr || mutex_ == nullptr || second_event_ == nullptr) {
        destroy();
        return KIT_INSUFFICIENT_RESOURCES;
    }
    second_event_->set();
    return KIT_OK;
}

void DeviceList::destroy() {
    DeviceNode* node = list_;
    while (node != nullptr) {
        DeviceNode* next = node->next;
        node->~DeviceNode();
        release(node);
        node = next;
    }
    list_ = nullptr;
    active_ = nullptr;
    count_ = 0;
    dispose(attach_event_);
    dispose(second_event_);
    dispose(mutex_);
}

bool DeviceList::add(DeviceHandle handle, const DeviceInfo& info) {
    void* p = allocate(AllocSite::DeviceNode, sizeof(DeviceNode));
    if (p == nullptr) return false;
    auto* node = new (p)
        DeviceNode{nullptr, handle, info.vendor, info.product, info.interface_number, info.alternate_setting};
    std::lock_guard<std::mutex> lock(*mutex_);
    DeviceNode** tail = &list_;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = node;
    ++count_;
    return true;
}

void DeviceList::remove(DeviceHandle handle) {
    DeviceNode* gone = nullptr;
    {
        std::lock_guard<std::mutex> lock(*mutex_);
        for (DeviceNode** link = &list_; *link != nullptr; link = &(*link)->next) {
            if ((*link)->handle == handle) {
                gone = *link;
                *link = gone->next;
                if (active_ == gone) active_ = nullptr;
                --count_;
                break;
            }
        }
    }
    if (gone != nullptr) {
        gone->~DeviceNode();
        release(gone);
    }
}

std::uint32_t DeviceList::wait_attach(std::chrono::milliseconds timeout) {
    switch (attach_event_->wait(timeout)) {
        case WaitResult::Signaled:
            return KIT_OK;
        case WaitResult::TimedOut:
            return KIT_TIME_OUT;
        default:
            return KIT_INTERNAL_ERROR;
    }
}

bool DeviceList::first(std::uint16_t* product, DeviceHandle* handle) {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (list_ == nullptr) return false;
    *product = list_->product;
    *handle = list_->handle;
    return true;
}

DeviceHandle DeviceList::activate_first() {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (active_ == nullptr) active_ = list_;
    return active_ != nullptr ? active_->handle : nullptr;
}

void DeviceList::activate_if_none(DeviceHandle handle) {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (active_ != nullptr) return;
    for (DeviceNode* n = list_; n != nullptr; n = n->next)
        if (n->handle == handle) {
            active_ = n;
            break;
        }
}

unsigned DeviceList::count() {
    if (mutex_ == nullptr) return 0;
    std::lock_guard<std::mutex> lock(*mutex_);
    return count_;
}

}  // namespace usbkit
