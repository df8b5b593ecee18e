/* Services of our ImageIO for the programs that host it. Not part of the
   platform's API. */
#ifndef ZEK_IMAGEIO_ZEKIMAGEIOPRIVATE_H
#define ZEK_IMAGEIO_ZEKIMAGEIOPRIVATE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Removes the named temporary files of file destinations being written
   right now (where the file system offers no unnamed ones). Safe to call
   from a signal handler; a program that ends on SIGINT or SIGTERM calls it
   so an interrupted write leaves nothing behind. */
__attribute__((visibility("default"))) void ZEKImageIORemovePartialFiles(void);

/* The most pixels one decoded image may have; a larger image's header is
   read, but it is not decoded (its thumbnail may be, reduced within it). */
__attribute__((visibility("default"))) unsigned long long ZEKImageIOMaxPixelsPerImage(void);

/* Why the last image decode on the calling thread made no image ("too
   large for its data"), or NULL when it gave no reason. Static text. */
__attribute__((visibility("default"))) const char* ZEKImageIOLastDecodeRefusal(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEK_IMAGEIO_ZEKIMAGEIOPRIVATE_H */
