// sa-sim: the spectrum-analyzer host on its built-in simulated scene.
#include "app.h"

int main(int argc, char **argv) {
    const sahost::Profile profile{"sa-sim", "sa-sim.svg", "table", "dB"};
    return sahost::runApp(profile, argc, argv);
}
