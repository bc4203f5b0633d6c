// The USB kit layer: device list, attach/detach callbacks and transfers.
namespace usbkit {}
