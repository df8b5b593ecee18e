/* CTRun: the kind is registered so that values of it can be told apart;
   no object of it is made here. */
#ifndef ZEK_CT_CTRUN_H
#define ZEK_CT_CTRUN_H

#include <CoreText/CTBase.h>

typedef const struct ZEKCTRun* CTRunRef;

CF_EXTERN_C_BEGIN

CT_EXPORT CFTypeID CTRunGetTypeID(void);

CF_EXTERN_C_END

#endif /* ZEK_CT_CTRUN_H */
