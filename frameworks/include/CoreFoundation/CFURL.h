/* URLs after RFC 3986, including file URLs made from and turned back into
   POSIX paths. A string without a scheme, such as "/tmp/x.jpg", is a valid
   relative reference and gives a URL; strings that are no URL at all
   (spaces, bad percent escapes, characters outside the URL alphabet) give
   NULL. */
#ifndef ZEK_CF_CFURL_H
#define ZEK_CF_CFURL_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFString.h>

CF_EXTERN_C_BEGIN

typedef CFIndex CFURLPathStyle;
enum {
  kCFURLPOSIXPathStyle = 0,
  kCFURLHFSPathStyle = 1,
  kCFURLWindowsPathStyle = 2
};

typedef const struct ZEKCFURL* CFURLRef;

CF_EXPORT CFTypeID CFURLGetTypeID(void);

CF_EXPORT CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef url_string, CFURLRef base_url);
CF_EXPORT CFURLRef CFURLCreateWithBytes(CFAllocatorRef allocator, const UInt8* url_bytes, CFIndex length, CFStringEncoding encoding, CFURLRef base_url);
CF_EXPORT CFDataRef CFURLCreateData(CFAllocatorRef allocator, CFURLRef url, CFStringEncoding encoding, Boolean escape_whitespace);
CF_EXPORT CFURLRef CFURLCreateAbsoluteURLWithBytes(CFAllocatorRef alloc, const UInt8* relative_url_bytes, CFIndex length, CFStringEncoding encoding, CFURLRef base_url, Boolean use_compatibility_mode);

/* File URLs. Only kCFURLPOSIXPathStyle is supported here (other styles give
   NULL). A relative path gives a URL relative to the current directory. */
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef file_path, CFURLPathStyle path_style, Boolean is_directory);
CF_EXPORT CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef allocator, CFStringRef file_path, CFURLPathStyle path_style, Boolean is_directory, CFURLRef base_url);
CF_EXPORT CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex buf_len, Boolean is_directory);
/* Writes the percent-decoded, zero-terminated path; false for a URL that is
   not a file URL or a buffer that is too small. */
CF_EXPORT Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolve_against_base, UInt8* buffer, CFIndex max_buf_len);
/* The percent-decoded path of the URL itself (not resolved against its
   base), without a directory's trailing slash except for "/". */
CF_EXPORT CFStringRef CFURLCopyFileSystemPath(CFURLRef an_url, CFURLPathStyle path_style);

/* Parts. Copy functions return NULL when the part is absent. */
CF_EXPORT CFURLRef CFURLCopyAbsoluteURL(CFURLRef relative_url);
CF_EXPORT CFStringRef CFURLGetString(CFURLRef an_url);
CF_EXPORT CFURLRef CFURLGetBaseURL(CFURLRef an_url);
CF_EXPORT Boolean CFURLCanBeDecomposed(CFURLRef an_url);
CF_EXPORT CFStringRef CFURLCopyScheme(CFURLRef an_url);
CF_EXPORT CFStringRef CFURLCopyNetLocation(CFURLRef an_url);
/* Percent-decoded path as written (a directory keeps its trailing slash);
   NULL when the decoded bytes are not UTF-8. */
CF_EXPORT CFStringRef CFURLCopyPath(CFURLRef an_url);
CF_EXPORT CFStringRef CFURLCopyStrictPath(CFURLRef an_url, Boolean* is_absolute);
CF_EXPORT Boolean CFURLHasDirectoryPath(CFURLRef an_url);
CF_EXPORT CFStringRef CFURLCopyResourceSpecifier(CFURLRef an_url);
CF_EXPORT CFStringRef CFURLCopyHostName(CFURLRef an_url);
CF_EXPORT SInt32 CFURLGetPortNumber(CFURLRef an_url);
CF_EXPORT CFStringRef CFURLCopyUserName(CFURLRef an_url);
CF_EXPORT CFStringRef CFURLCopyPassword(CFURLRef an_url);
/* characters_to_leave_escaped: NULL leaves every escape as written, ""
   decodes them all. */
CF_EXPORT CFStringRef CFURLCopyParameterString(CFURLRef an_url, CFStringRef characters_to_leave_escaped);
CF_EXPORT CFStringRef CFURLCopyQueryString(CFURLRef an_url, CFStringRef characters_to_leave_escaped);
CF_EXPORT CFStringRef CFURLCopyFragment(CFURLRef an_url, CFStringRef characters_to_leave_escaped);
/* Percent-decoded last component; "/" for the root. */
CF_EXPORT CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CF_EXPORT CFStringRef CFURLCopyPathExtension(CFURLRef url);

/* Path edits. The appended component is percent-escaped where a path
   segment needs it (space, '#', '%', '?', ';', non-ASCII and controls). */
CF_EXPORT CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url, CFStringRef path_component, Boolean is_directory);
CF_EXPORT CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
CF_EXPORT CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef allocator, CFURLRef url, CFStringRef extension);
CF_EXPORT CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef allocator, CFURLRef url);

/* Percent escapes. Replacing gives NULL when an escape is malformed or
   decodes to bytes that are not valid in the encoding (UTF-8 by default);
   characters_to_leave_escaped NULL replaces none, "" replaces all. */
CF_EXPORT CFStringRef CFURLCreateStringByReplacingPercentEscapes(CFAllocatorRef allocator, CFStringRef original_string, CFStringRef characters_to_leave_escaped);
CF_EXPORT CFStringRef CFURLCreateStringByReplacingPercentEscapesUsingEncoding(CFAllocatorRef allocator, CFStringRef orig_string, CFStringRef chars_to_leave_escaped, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFURLCreateStringByAddingPercentEscapes(CFAllocatorRef allocator, CFStringRef original_string, CFStringRef characters_to_leave_unescaped, CFStringRef legal_url_characters_to_be_escaped, CFStringEncoding encoding);

/* File references (implemented with the CoreServices file manager). */
struct FSRef;
CF_EXPORT CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const struct FSRef* fsref);
CF_EXPORT Boolean CFURLGetFSRef(CFURLRef url, struct FSRef* fsref);

CF_EXTERN_C_END

#endif /* ZEK_CF_CFURL_H */
