/* Further encoding numbers: the Mac script encodings, ISO 8859 parts,
   DOS and Windows code pages and a few others. Conversion goes through ICU;
   CFStringIsEncodingAvailable tells whether one is usable here. */
#ifndef ZEK_CF_CFSTRINGENCODINGEXT_H
#define ZEK_CF_CFSTRINGENCODINGEXT_H

#include <CoreFoundation/CFBase.h>

/* Names for encoding numbers that extend the built-in list in CFString.h and share its number
   space, so a new value must not collide with either list. The constants are plain integers that
   can be passed wherever a CFStringEncoding is expected. Numbers are grouped by family, mostly
   through the high byte, and the gaps mean that a value cannot be found by counting from its
   neighbour. */
typedef CFIndex CFStringEncodings;
enum {
  kCFStringEncodingMacJapanese = 1,
  kCFStringEncodingMacChineseTrad = 2,
  kCFStringEncodingMacKorean = 3,
  kCFStringEncodingMacArabic = 4,
  kCFStringEncodingMacHebrew = 5,
  kCFStringEncodingMacGreek = 6,
  kCFStringEncodingMacCyrillic = 7,
  kCFStringEncodingMacDevanagari = 9,
  kCFStringEncodingMacGurmukhi = 10,
  kCFStringEncodingMacGujarati = 11,
  kCFStringEncodingMacThai = 21,
  kCFStringEncodingMacChineseSimp = 25,
  kCFStringEncodingMacCentralEurRoman = 29,
  kCFStringEncodingMacSymbol = 33,
  kCFStringEncodingMacDingbats = 34,
  kCFStringEncodingMacTurkish = 35,
  kCFStringEncodingMacCroatian = 36,
  kCFStringEncodingMacIcelandic = 37,
  kCFStringEncodingMacRomanian = 38,
  kCFStringEncodingMacUkrainian = 0x98,

  /* The low byte is the ISO 8859 part number, not the Latin number: Latin 5 is part 9 (0x0209) and
     Latin 10 is part 16 (0x0210). 0x020C is skipped because part 12 was never published. */
  kCFStringEncodingISOLatin2 = 0x0202,
  kCFStringEncodingISOLatin3 = 0x0203,
  kCFStringEncodingISOLatin4 = 0x0204,
  kCFStringEncodingISOLatinCyrillic = 0x0205,
  kCFStringEncodingISOLatinArabic = 0x0206,
  kCFStringEncodingISOLatinGreek = 0x0207,
  kCFStringEncodingISOLatinHebrew = 0x0208,
  kCFStringEncodingISOLatin5 = 0x0209,
  kCFStringEncodingISOLatin6 = 0x020A,
  kCFStringEncodingISOLatinThai = 0x020B,
  kCFStringEncodingISOLatin7 = 0x020D,
  kCFStringEncodingISOLatin8 = 0x020E,
  kCFStringEncodingISOLatin9 = 0x020F,
  kCFStringEncodingISOLatin10 = 0x0210,

  kCFStringEncodingDOSLatinUS = 0x0400,
  kCFStringEncodingDOSGreek = 0x0405,
  kCFStringEncodingDOSBalticRim = 0x0406,
  kCFStringEncodingDOSLatin1 = 0x0410,
  kCFStringEncodingDOSLatin2 = 0x0412,
  kCFStringEncodingDOSCyrillic = 0x0413,
  kCFStringEncodingDOSRussian = 0x041A,
  kCFStringEncodingDOSThai = 0x041D,
  kCFStringEncodingDOSJapanese = 0x0420,
  kCFStringEncodingDOSChineseSimplif = 0x0421,
  kCFStringEncodingDOSKorean = 0x0422,
  kCFStringEncodingDOSChineseTrad = 0x0423,

  /* Continues from kCFStringEncodingWindowsLatin1 (0x0500). From Greek on, the low byte matches
     the last digit of the code page: 0x0503 is 1253 and 0x0508 is 1258. */
  kCFStringEncodingWindowsLatin2 = 0x0501,
  kCFStringEncodingWindowsCyrillic = 0x0502,
  kCFStringEncodingWindowsGreek = 0x0503,
  kCFStringEncodingWindowsLatin5 = 0x0504,
  kCFStringEncodingWindowsHebrew = 0x0505,
  kCFStringEncodingWindowsArabic = 0x0506,
  kCFStringEncodingWindowsBalticRim = 0x0507,
  kCFStringEncodingWindowsVietnamese = 0x0508,

  /* Distinct from kCFStringEncodingDOSJapanese (0x0420), so code that compares encoding numbers
     must handle both. */
  kCFStringEncodingShiftJIS = 0x0A01,
  kCFStringEncodingKOI8_R = 0x0A02,
  kCFStringEncodingBig5 = 0x0A03,
  kCFStringEncodingMacRomanLatin1 = 0x0A04,
  kCFStringEncodingHZ_GB_2312 = 0x0A05,
  kCFStringEncodingKOI8_U = 0x0A08,
  kCFStringEncodingISO_2022_JP = 0x0820,
  kCFStringEncodingEUC_JP = 0x0920,
  kCFStringEncodingEUC_CN = 0x0930,
  kCFStringEncodingEUC_KR = 0x0940,
  kCFStringEncodingGB_18030_2000 = 0x0632,
  kCFStringEncodingEBCDIC_US = 0x0C01,
  kCFStringEncodingEBCDIC_CP037 = 0x0C02
};

#endif /* ZEK_CF_CFSTRINGENCODINGEXT_H */
