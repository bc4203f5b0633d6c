/* Export and linkage macros of the specproc library. */
#ifndef SPECPROC_SPECPROC_API_H
#define SPECPROC_SPECPROC_API_H

#if defined(_WIN32)
#if defined(SPECPROC_BUILDING_LIBRARY)
/* The library's own build exports these symbols; a client compiles the same headers without
   SPECPROC_BUILDING_LIBRARY and imports them. */
#define SPECPROC_API __declspec(dllexport)
#else
#define SPECPROC_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(SPECPROC_BUILDING_LIBRARY)
#define SPECPROC_API __attribute__((visibility("default")))
#else
#define SPECPROC_API
#endif

#ifdef __cplusplus
/* C linkage gives C and C++ callers the same unmangled names. */
#define SPECPROC_BEGIN_DECLS extern "C" {
#define SPECPROC_END_DECLS }
#else
#define SPECPROC_BEGIN_DECLS
#define SPECPROC_END_DECLS
#endif

#endif
