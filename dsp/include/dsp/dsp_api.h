/* Export and linkage macros of the dsp library. */
#ifndef DSP_DSP_API_H
#define DSP_DSP_API_H

#if defined(_WIN32)
#if defined(DSP_BUILDING_LIBRARY)
#define DSP_API __declspec(dllexport)
#else
#define DSP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(DSP_BUILDING_LIBRARY)
/* Keeps the exports visible when the library is compiled with hidden default visibility. */
#define DSP_API __attribute__((visibility("default")))
#else
#define DSP_API
#endif

#ifdef __cplusplus
/* Disables C++ name mangling, so C and C++ callers link to the same symbols. */
#define DSP_BEGIN_DECLS extern "C" {
#define DSP_END_DECLS }
#else
#define DSP_BEGIN_DECLS
#define DSP_END_DECLS
#endif

#endif
