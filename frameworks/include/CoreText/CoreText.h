/* Our CoreText: the kinds' type identifiers and a minimal font object. */
#ifndef ZEK_CT_CORETEXT_H
#define ZEK_CT_CORETEXT_H

#include <CoreText/CTBase.h>
#include <CoreText/CTFont.h>
#include <CoreText/CTFontCollection.h>
#include <CoreText/CTFrame.h>
#include <CoreText/CTFramesetter.h>
#include <CoreText/CTGlyphInfo.h>
#include <CoreText/CTLine.h>
#include <CoreText/CTParagraphStyle.h>
#include <CoreText/CTRun.h>
#include <CoreText/CTTypesetter.h>

#endif /* ZEK_CT_CORETEXT_H */
