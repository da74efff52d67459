// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_export.h: symbol export and calling convention for the plain-named entry points
#ifndef ZORVAN_EXPORT_H
#define ZORVAN_EXPORT_H

#if defined(_WIN32)
#define ZORVAN_API __declspec(dllexport)
#else
#define ZORVAN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define ZORVAN_EXTERN_C extern "C"
#else
#define ZORVAN_EXTERN_C
#endif

#endif
