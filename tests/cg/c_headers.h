#ifndef ZEK_TESTS_CG_C_HEADERS_H
#define ZEK_TESTS_CG_C_HEADERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t ZEKTestSizeOfCGFloat(void);
size_t ZEKTestSizeOfCGRect(void);
size_t ZEKTestSizeOfFSRef(void);
size_t ZEKTestSizeOfHFSUniStr255(void);
size_t ZEKTestSizeOfAbsoluteTime(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEK_TESTS_CG_C_HEADERS_H */
