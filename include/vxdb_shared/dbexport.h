// How the driver's flat exports are declared: C linkage, visible from the module.
#pragma once

#ifdef __cplusplus
#define VXDB_EXTERN_C extern "C"
#else
#define VXDB_EXTERN_C
#endif
#define VXDB_EXPORT VXDB_EXTERN_C __attribute__((visibility("default")))
