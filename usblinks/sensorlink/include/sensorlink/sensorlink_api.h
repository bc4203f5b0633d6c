/* Export and linkage macros of the sensorlink library. */
#ifndef SENSORLINK_SENSORLINK_API_H
#define SENSORLINK_SENSORLINK_API_H

#if defined(_WIN32)
#if defined(SENSORLINK_BUILDING_LIBRARY)
#define SENSORLINK_API __declspec(dllexport)
#else
#define SENSORLINK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(SENSORLINK_BUILDING_LIBRARY)
#define SENSORLINK_API __attribute__((visibility("default")))
#else
#define SENSORLINK_API
#endif

#ifdef __cplusplus
#define SENSORLINK_BEGIN_DECLS extern "C" {
#define SENSORLINK_END_DECLS }
#else
#define SENSORLINK_BEGIN_DECLS
#define SENSORLINK_END_DECLS
#endif

#endif
