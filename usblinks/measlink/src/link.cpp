// The measlink device link. Built on the USB kit layer.
namespace measlink {}
