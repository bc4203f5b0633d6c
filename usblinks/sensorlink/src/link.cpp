// The sensorlink device link. Built on the USB kit layer.
namespace sensorlink {}
