// The exported curve fit.
#include "specproc/curvefit.h"

#include "fit/curvefit.h"

// C callers cannot see PolyFit, so the public header repeats the limit as a macro. Changing one
// without the other stops the build here.
static_assert(SPECPROC_CURVEFIT_MAX_ORDER == specproc::PolyFit::kMaxOrder);

extern "C" {

SPECPROC_API int32_t performCurveFit(int32_t n, const double *x, const double *y, int32_t order) {
    return specproc::curvefit::perform(n, x, y, order);
}

SPECPROC_API double responseOfCurveFit(double x) { return specproc::curvefit::response(x); }

SPECPROC_API int32_t coefficientsOfCurveFit(double *origin, double *coefficients) {
    return specproc::curvefit::copyCoefficients(origin, coefficients);
}

SPECPROC_API int32_t purgeCurveFitResources(void) {
    // Nothing is reported by this step, so the result is 0 each time.
    specproc::curvefit::purge();
    return 0;
}

}  // extern "C"
