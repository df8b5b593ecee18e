/* Byte swapping between host order and big or little endian. */
#ifndef ZEK_CF_CFBYTEORDER_H
#define ZEK_CF_CFBYTEORDER_H

#include <CoreFoundation/CFBase.h>

/* Converts 16, 32 and 64-bit integers between the host's byte order and a fixed one, with the
   direction settled at compile time. The plain swap functions reverse bytes on every host; the
   ToHost functions either call them or return the input, and the HostTo functions forward to the
   ToHost ones. */
typedef CFIndex CFByteOrder;
enum { CFByteOrderUnknown, CFByteOrderLittleEndian, CFByteOrderBigEndian };

CF_INLINE CFByteOrder CFByteOrderGetCurrent(void) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return CFByteOrderBigEndian;
#else
  /* Any target that is not big-endian lands here, so CFByteOrderUnknown is never returned. */
  return CFByteOrderLittleEndian;
#endif
}
/* Swaps unconditionally: 0x1234 becomes 0x3412. */
CF_INLINE UInt16 CFSwapInt16(UInt16 v) { return __builtin_bswap16(v); }
CF_INLINE UInt32 CFSwapInt32(UInt32 v) { return __builtin_bswap32(v); }
CF_INLINE UInt64 CFSwapInt64(UInt64 v) { return __builtin_bswap64(v); }
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
CF_INLINE UInt16 CFSwapInt16BigToHost(UInt16 v) { return v; }
CF_INLINE UInt32 CFSwapInt32BigToHost(UInt32 v) { return v; }
CF_INLINE UInt64 CFSwapInt64BigToHost(UInt64 v) { return v; }
CF_INLINE UInt16 CFSwapInt16LittleToHost(UInt16 v) { return CFSwapInt16(v); }
CF_INLINE UInt32 CFSwapInt32LittleToHost(UInt32 v) { return CFSwapInt32(v); }
CF_INLINE UInt64 CFSwapInt64LittleToHost(UInt64 v) { return CFSwapInt64(v); }
#else
/* On a little-endian host, big-endian bytes 12 34 load as 0x3412, and the swap restores 0x1234. */
CF_INLINE UInt16 CFSwapInt16BigToHost(UInt16 v) { return CFSwapInt16(v); }
CF_INLINE UInt32 CFSwapInt32BigToHost(UInt32 v) { return CFSwapInt32(v); }
CF_INLINE UInt64 CFSwapInt64BigToHost(UInt64 v) { return CFSwapInt64(v); }
CF_INLINE UInt16 CFSwapInt16LittleToHost(UInt16 v) { return v; }
CF_INLINE UInt32 CFSwapInt32LittleToHost(UInt32 v) { return v; }
CF_INLINE UInt64 CFSwapInt64LittleToHost(UInt64 v) { return v; }
#endif
/* Reversing bytes is its own inverse, so the same function serves both directions and the host
   test is needed only once. */
CF_INLINE UInt16 CFSwapInt16HostToBig(UInt16 v) { return CFSwapInt16BigToHost(v); }
CF_INLINE UInt32 CFSwapInt32HostToBig(UInt32 v) { return CFSwapInt32BigToHost(v); }
CF_INLINE UInt64 CFSwapInt64HostToBig(UInt64 v) { return CFSwapInt64BigToHost(v); }
CF_INLINE UInt16 CFSwapInt16HostToLittle(UInt16 v) { return CFSwapInt16LittleToHost(v); }
CF_INLINE UInt32 CFSwapInt32HostToLittle(UInt32 v) { return CFSwapInt32LittleToHost(v); }
CF_INLINE UInt64 CFSwapInt64HostToLittle(UInt64 v) { return CFSwapInt64LittleToHost(v); }

#endif /* ZEK_CF_CFBYTEORDER_H */
