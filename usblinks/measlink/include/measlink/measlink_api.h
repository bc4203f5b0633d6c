/* Export and linkage macros of the measlink library. */
#ifndef MEASLINK_MEASLINK_API_H
#define MEASLINK_MEASLINK_API_H

#if defined(_WIN32)
#if defined(MEASLINK_BUILDING_LIBRARY)
#define MEASLINK_API __declspec(dllexport)
#else
#define MEASLINK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(MEASLINK_BUILDING_LIBRARY)
#define MEASLINK_API __attribute__((visibility("default")))
#else
#define MEASLINK_API
#endif

#ifdef __cplusplus
#define MEASLINK_BEGIN_DECLS extern "C" {
#define MEASLINK_END_DECLS }
#else
#define MEASLINK_BEGIN_DECLS
#define MEASLINK_END_DECLS
#endif

#endif
