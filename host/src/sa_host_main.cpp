// sa-host: the spectrum-analyzer host on the simulated scene or a receiver.
#include "app.h"

int main(int argc, char **argv) {
    const sahost::Profile profile{"sa-host", "", "rtl_power", "dBFS"};
    return sahost::runApp(profile, argc, argv);
}
