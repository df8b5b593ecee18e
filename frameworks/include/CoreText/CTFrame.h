/* CTFrame: the kind is registered so that values of it can be told apart;
   no object of it is made here. */
#ifndef ZEK_CT_CTFRAME_H
#define ZEK_CT_CTFRAME_H

#include <CoreText/CTBase.h>

typedef const struct ZEKCTFrame* CTFrameRef;

CF_EXTERN_C_BEGIN

CT_EXPORT CFTypeID CTFrameGetTypeID(void);

CF_EXTERN_C_END

#endif /* ZEK_CT_CTFRAME_H */
