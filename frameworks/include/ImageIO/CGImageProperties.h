/* Property keys of image sources and destinations: the names of the
   dictionaries, the per-image and container properties, and the keys inside
   each format's dictionary. Every key is a constant string whose text is the
   platform's own (a dictionary name is the family in braces, "{Exif}"; a key
   inside a dictionary is its name without the family prefix). */
#ifndef ZEK_IMAGEIO_CGIMAGEPROPERTIES_H
#define ZEK_IMAGEIO_CGIMAGEPROPERTIES_H

#include <ImageIO/ImageIOBase.h>

/* Filter choices of kCGImagePropertyPNGCompressionFilter (libpng's bit values). */
#define IMAGEIO_PNG_NO_FILTERS 0x00
/* Not the same as 0x00 above: this bit allows PNG filter type None, while 0x00 sets no bit at all.
   The five filters take bits 3 to 7 in the order of their PNG type numbers, so type n is 0x08 <<
   n; Paeth is type 4 and 0x08 << 4 gives 0x80. */
#define IMAGEIO_PNG_FILTER_NONE 0x08
#define IMAGEIO_PNG_FILTER_SUB 0x10
#define IMAGEIO_PNG_FILTER_UP 0x20
#define IMAGEIO_PNG_FILTER_AVG 0x40
#define IMAGEIO_PNG_FILTER_PAETH 0x80
/* The five bits together make 0xF8, which leaves the low three bits clear. The parentheses keep
   the mask whole in a larger expression: without them x & IMAGEIO_PNG_ALL_FILTERS would apply the
   & to the first bit only. */
#define IMAGEIO_PNG_ALL_FILTERS (IMAGEIO_PNG_FILTER_NONE | IMAGEIO_PNG_FILTER_SUB | IMAGEIO_PNG_FILTER_UP | IMAGEIO_PNG_FILTER_AVG | IMAGEIO_PNG_FILTER_PAETH)

/* The Exif orientation codes of kCGImagePropertyOrientation: where row 0 and
   column 0 of the stored pixels belong. A missing key means Up. */
typedef uint32_t CGImagePropertyOrientation;
/* The enum is unnamed and the type is a plain uint32_t, so the width is fixed at 32 bits, but the
   compiler does not stop a 0 or a 9 from being stored. Code that takes the value from a file has
   to check the range 1 to 8 itself. */
enum {
  kCGImagePropertyOrientationUp = 1,
  /* Row 0 is at the top and column 0 at the right, so a left-to-right flip puts the picture
     upright. */
  kCGImagePropertyOrientationUpMirrored = 2,
  /* Row 0 is at the bottom and column 0 at the right, which is a half turn. Applying it twice
     gives the stored pixels again. */
  kCGImagePropertyOrientationDown = 3,
  kCGImagePropertyOrientationDownMirrored = 4,
  /* From this code on, rows of the stored pixels become columns of the shown picture, so width and
     height swap: 4000 by 3000 stored is shown as 3000 by 4000. Code 5 itself mirrors over the
     diagonal from top left to bottom right. */
  kCGImagePropertyOrientationLeftMirrored = 5,
  /* Row 0 is at the right and column 0 at the top, so the pixels are turned 90 degrees clockwise
     for display. In an image w wide and h high, stored pixel (x, y) lands at (h - 1 - y, x); pixel
     (0, 0) goes to the top right corner. */
  kCGImagePropertyOrientationRight = 6,
  kCGImagePropertyOrientationRightMirrored = 7,
  /* Turned 90 degrees counterclockwise for display, with (x, y) landing at (y, w - 1 - x). Codes 6
     and 8 undo each other while the other six undo themselves, so code that inverts an orientation
     must swap just these two. */
  kCGImagePropertyOrientationLeft = 8
};

/* Dictionary names */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFDictionary;
/* A dictionary name leads to a nested dictionary, so reading a format's key takes two lookups. An
   image without that family has no entry, and CFDictionaryGetValue then returns NULL, which must
   be checked before the second lookup. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyJFIFDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyRawDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonDictionary;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonDictionary;  /* newer systems only */
/* This maker family and the next three have a dictionary name but no inner keys in this header, so
   their contents can be read only through the keys found in the dictionary itself. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerMinoltaDictionary;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerFujiDictionary;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerOlympusDictionary;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerPentaxDictionary;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImageProperty8BIMDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDNGDictionary;  /* newer systems only */
/* Kept apart from "{Exif}" although the two overlap: both families declare a LensModel key, and
   only the dictionary it is read from tells which one is meant. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxDictionary;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerAppleDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEICSDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEIFDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWebPDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTGADictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyOpenEXRDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAVISDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyFileContentsDictionary;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGroups;

/* Top-level image and container properties */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyFileSize;
/* Height and width count the pixels as stored, before the orientation is applied. An image with
   640 by 480 stored pixels and orientation 6 is shown 480 wide and 640 high, so layout code has to
   read the orientation too. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPixelHeight;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPixelWidth;
/* Printed size is pixels divided by this density: 3000 pixels at 300 per inch give 10 inches. The
   two axes have their own keys because pixels need not be square. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDPIHeight;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDPIWidth;
/* Bits of one colour component and not of a whole pixel: an RGBA image with 8 bits per component
   has depth 8, though each pixel takes 32 bits. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDepth;
/* Holds one of the codes 1 to 8 defined above. Code that bakes the rotation into the pixels has to
   reset this to 1 as well, or a viewer will turn the picture a second time. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyOrientation;
/* Needed beside the depth, since a depth of 16 alone does not tell half-float samples from 16-bit
   integers. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIsFloat;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIsIndexed;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHasAlpha;
/* The value is itself one of the colour model strings declared below. Compare it by content with
   CFEqual, because a string with the same text need not be the same object. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyColorModel;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyProfileName;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPrimaryImage;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyNamedColorSpace;
/* Image indices start at 0, so a count of 3 means that 0, 1 and 2 are valid. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyImageCount;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyImages;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyImageIndex;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyThumbnailImages;
/* A separate key from kCGImagePropertyPixelWidth, as the height below is from
   kCGImagePropertyPixelHeight; a lookup with one does not find a value stored under the other. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWidth;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHeight;
/* Step from row to row by this value and not by width times pixel size, as rows may be padded: 101
   pixels of 3 bytes need 303 bytes but may occupy 304. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyBytesPerRow;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPixelFormat;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAuxiliaryData;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAuxiliaryDataType;

/* Colour model values */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyColorModelRGB;
/* The model fixes the number of colour components: 3 for RGB and Lab, 1 for gray, 4 for CMYK.
   Alpha is not part of the model and adds one more, so gray with alpha has two samples per pixel. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyColorModelGray;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyColorModelCMYK;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyColorModelLab;

/* {TIFF} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFCompression;
/* Decides which end of the scale is dark: with the TIFF value 0 a sample of 0 is white, with 1 it
   is black. Ignoring it turns a gray scan into its negative. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFPhotometricInterpretation;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFDocumentName;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFImageDescription;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFMake;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFModel;
/* A second copy of the orientation with the same codes as the top-level key. When one is changed
   the other has to follow, or readers will disagree about which way is up. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFOrientation;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFXResolution;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFYResolution;
/* Gives the two resolutions their meaning: in TIFF 2 is per inch, 3 is per centimetre, and 1 means
   no unit, so that only the ratio of X to Y counts. 100 per centimetre is 254 per inch. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFResolutionUnit;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFSoftware;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFTransferFunction;
/* TIFF writes the date with colons, as in "2001:02:03 04:05:06", and without a time zone, so a
   parser for ISO dates will not accept it. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFDateTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFArtist;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFHostComputer;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFCopyright;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFWhitePoint;
/* Six numbers, x and y for red, green and blue in that order; the white point is stored apart
   under the key above. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFPrimaryChromaticities;
/* TIFF tiles have one fixed size and those at the edges are padded, so the number across is
   rounded up: 1000 pixels with tiles of 256 need (1000 + 255) / 256 = 4. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFTileWidth;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFTileLength;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFXPosition;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyTIFFYPosition;

/* {JFIF} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyJFIFVersion;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyJFIFXDensity;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyJFIFYDensity;
/* The codes differ from those of TIFF: here 1 is per inch and 2 per centimetre, while in TIFF 2 is
   per inch. Copying the number across unchanged would misstate the density. With 0 the densities
   give only the pixel aspect ratio. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyJFIFDensityUnit;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyJFIFIsProgressive;

/* {ExifAux} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxLensInfo;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxLensModel;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxLensID;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxLensSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxImageNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxFlashCompensation;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxOwnerName;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifAuxFirmware;  /* newer systems only */

/* {Exif} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifExposureTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFNumber;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifExposureProgram;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSpectralSensitivity;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifISOSpeedRatings;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifOECF;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifVersion;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifDateTimeOriginal;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifDateTimeDigitized;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifComponentsConfiguration;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifCompressedBitsPerPixel;
/* A logarithmic APEX value and not seconds: the time is 2 to the power of minus the value, so 7
   means 1/128 second. The exposure time key holds the seconds directly. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifShutterSpeedValue;
/* Also APEX: the f-number is the square root of 2 raised to this value, so 5 means about f/5.7. It
   must not be shown in place of the f-number key. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifApertureValue;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifBrightnessValue;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifExposureBiasValue;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifMaxApertureValue;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubjectDistance;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifMeteringMode;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifLightSource;
/* A set of bits in which only bit 0 says that the flash fired. 24 (0x18) means automatic mode
   without firing and 25 (0x19) automatic mode with firing, so a test for nonzero gives the wrong
   answer. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFlash;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFocalLength;
/* The number of entries tells the shape: two are a point, three a circle as centre and diameter,
   four a rectangle as centre, width and height. Check the length before indexing. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubjectArea;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifMakerNote;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifUserComment;
/* Digits after the decimal point of the matching time, so leading zeros count: "05" is 0.05 second
   and "5" is 0.5. Turning the text into an integer loses the difference. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubsecTime;
/* The spelling belongs to the platform's interface and has to stay, since callers refer to the
   symbol by this name. The regular spelling is declared separately further down. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubsecTimeOrginal;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubsecTimeDigitized;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFlashPixVersion;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifColorSpace;
/* A copy of the size kept in the metadata, which can go stale when a program crops the pixels and
   keeps the old Exif. The top-level pixel width describes the image at hand. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifPixelXDimension;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifPixelYDimension;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifRelatedSoundFile;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFlashEnergy;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSpatialFrequencyResponse;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFocalPlaneXResolution;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFocalPlaneYResolution;
/* Scales the two focal plane resolutions. With unit 3, centimetres, 6000 pixels at 2500 per
   centimetre mean a sensor area 2.4 centimetres wide. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFocalPlaneResolutionUnit;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubjectLocation;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifExposureIndex;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSensingMethod;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFileSource;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSceneType;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifCFAPattern;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifCustomRendered;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifExposureMode;
/* Here 0 is a real setting, automatic, and 1 is manual, so a missing key must not be read as 0.
   The exposure mode above likewise uses 0 for automatic. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifWhiteBalance;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifDigitalZoomRatio;
/* In Exif a 0 here means that the equivalent is unknown and not a length of zero, so test for it
   before computing a crop factor. A 50 mm lens with 75 stored here gives a factor of 1.5. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifFocalLenIn35mmFilm;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSceneCaptureType;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifGainControl;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifContrast;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSaturation;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSharpness;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifDeviceSettingDescription;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubjectDistRange;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifImageUniqueID;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifGamma;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifLensMake;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifLensModel;
/* Four numbers in fixed order: shortest and longest focal length, then the smallest f-number at
   each. A 24-70 mm f/2.8 lens gives 24, 70, 2.8, 2.8. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifLensSpecification;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifBodySerialNumber;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifCameraOwnerName;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifLensSerialNumber;
/* The zone offset, such as "+01:00", of the date and time kept in the TIFF dictionary. The next
   two keys serve the original and the digitized time, so each offset has to be paired with its own
   timestamp. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifOffsetTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifOffsetTimeOriginal;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifOffsetTimeDigitized;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifCompositeImage;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSubsecTimeOriginal;
/* Tells which of the sensitivity measures declared next the ISO speed ratings value stands for, so
   that value cannot be interpreted fully without it. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSensitivityType;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifStandardOutputSensitivity;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifRecommendedExposureIndex;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifISOSpeed;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifISOSpeedLatitudeyyy;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifISOSpeedLatitudezzz;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSourceImageNumberOfCompositeImage;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyExifSourceExposureTimesOfCompositeImage;

/* {GIF} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFLoopCount;
/* In seconds, while the file counts hundredths: a stored 7 becomes 0.07. Very short delays may be
   raised here, so players look for the unclamped key first and fall back to this one. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFImageColorMap;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFHasGlobalColorMap;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFUnclampedDelayTime;  /* newer systems only */
/* The canvas is the area on which frames are composed. A GIF frame may cover only a part of it, so
   buffers sized from a single frame can be too small. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFCanvasPixelWidth;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFCanvasPixelHeight;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGIFFrameInfoArray;

/* {PNG}, APNG inside {PNG} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGGamma;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGInterlaceType;
/* PNG counts per metre, so convert with 0.0254 metre per inch: 2835 per metre is about 72 per
   inch. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGXPixelsPerMeter;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGYPixelsPerMeter;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGsRGBIntent;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGChromaticities;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGAuthor;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGCopyright;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGCreationTime;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGDescription;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGModificationTime;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGSoftware;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGTitle;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGComment;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGDisclaimer;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGSource;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGWarning;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGPixelsAspectRatio;
/* Takes the filter values defined at the top of this header, combined with |: Sub and Up together
   are 0x10 | 0x20 = 0x30. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGCompressionFilter;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyPNGTransparency;
/* The APNG keys are looked up in the "{PNG}" dictionary and have none of their own. A loop count
   of 0 means endless repetition, so it must be kept apart from a missing key. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAPNGLoopCount;
/* The file stores a fraction, and a denominator of 0 counts as 100: 5 over 0 is 0.05 second. The
   value under this key is in seconds. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAPNGDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAPNGUnclampedDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAPNGCanvasPixelWidth;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAPNGCanvasPixelHeight;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyAPNGFrameInfoArray;

/* {HEICS} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEICSLoopCount;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEICSDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEICSUnclampedDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEICSCanvasPixelWidth;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEICSCanvasPixelHeight;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyHEICSFrameInfoArray;

/* {WebP} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWebPLoopCount;
/* Seconds again, though WebP stores milliseconds: 40 in the file is 0.04 here. Code shared by the
   animated formats can keep one unit but has to choose the dictionary by format. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWebPDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWebPUnclampedDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWebPCanvasPixelWidth;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWebPCanvasPixelHeight;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyWebPFrameInfoArray;

/* {GPS} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSVersion;
/* Carries the sign of the latitude, which is stored without one: 33.5 with "S" is -33.5. Dropping
   this key moves the place to the other hemisphere; the longitude works the same way with "E" and
   "W". */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSLatitudeRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSLatitude;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSLongitudeRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSLongitude;
/* A number and not a letter as in the neighbouring references: 0 is above sea level and 1 below,
   so an altitude of 20 with 1 means -20 metres. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSAltitudeRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSAltitude;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSTimeStamp;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSSatellites;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSStatus;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSMeasureMode;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDOP;
/* The unit of the speed: "K" for kilometres per hour, "M" for miles per hour and "N" for knots.
   The number alone is ambiguous. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSSpeedRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSSpeed;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSTrackRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSTrack;
/* "T" is true north and "M" magnetic north; the direction is in degrees from whichever is named. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSImgDirectionRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSImgDirection;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSMapDatum;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestLatitudeRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestLatitude;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestLongitudeRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestLongitude;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestBearingRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestBearing;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestDistanceRef;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDestDistance;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSProcessingMethod;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSAreaInformation;
/* The date belonging to the GPS time stamp, both in UTC. Near midnight it can differ from the
   camera's local date, so the time stamp must not be joined with the Exif date. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDateStamp;
/* The spelling is part of the public symbol, so correcting it here would break callers that use
   the name. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSDifferental;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyGPSHPositioningError;

/* {IPTC} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCObjectTypeReference;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCObjectAttributeReference;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCObjectName;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCEditStatus;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCEditorialUpdate;
/* Runs from 1, most urgent, to 8, least urgent, so sorting by importance is ascending. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCUrgency;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCSubjectReference;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCategory;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCSupplementalCategory;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCFixtureIdentifier;
/* IPTC allows this field to repeat, so one image can have several keywords; writing a new one must
   keep those already there. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCKeywords;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContentLocationCode;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContentLocationName;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCReleaseDate;
/* IPTC keeps date and time apart, as in "20010203" and "153000+0100", without the colons of the
   Exif form. The time carries its own zone offset. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCReleaseTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCExpirationDate;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCExpirationTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCSpecialInstructions;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCActionAdvised;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCReferenceService;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCReferenceDate;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCReferenceNumber;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCDateCreated;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCTimeCreated;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCDigitalCreationDate;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCDigitalCreationTime;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCOriginatingProgram;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCProgramVersion;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCObjectCycle;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCByline;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCBylineTitle;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCity;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCSubLocation;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCProvinceState;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCountryPrimaryLocationCode;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCountryPrimaryLocationName;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCOriginalTransmissionReference;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCHeadline;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCredit;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCSource;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCopyrightNotice;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContact;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCaptionAbstract;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCWriterEditor;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCImageType;
/* IPTC uses letters here, such as "P" for portrait and "L" for landscape, so this is not one of
   the orientation codes 1 to 8 and says nothing about turning pixels. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCImageOrientation;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCLanguageIdentifier;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCStarRating;
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCCreatorContactInfo;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCRightsUsageTerms;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCScene;  /* newer systems only */
/* This key and the other contact info keys belong inside the dictionary stored under the creator
   contact info key, one level deeper than the rest of the IPTC keys. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoCity;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoCountry;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoAddress;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoPostalCode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoStateProvince;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoEmails;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoPhones;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyIPTCContactInfoWebURLs;  /* newer systems only */

/* {8BIM} */
IMAGEIO_EXTERN const CFStringRef kCGImageProperty8BIMLayerNames;
IMAGEIO_EXTERN const CFStringRef kCGImageProperty8BIMVersion;

/* {DNG} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDNGVersion;  /* newer systems only */
/* The oldest DNG version a reader must support to use the file. A file of version 1.4 with 1.1
   here can be opened by a reader that knows only 1.1. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDNGBackwardVersion;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDNGUniqueCameraModel;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDNGLocalizedCameraModel;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDNGCameraSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyDNGLensInfo;  /* newer systems only */

/* {CIFF} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFDescription;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFFirmware;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFOwnerName;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFImageName;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFImageFileName;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFReleaseMethod;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFReleaseTiming;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFRecordID;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFSelfTimingTime;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFCameraSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFImageSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFContinuousDrive;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFFocusMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFMeteringMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFShootingMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFLensModel;  /* newer systems only */
/* The longest focal length comes before the shortest in this list, so take care not to assume the
   usual order; for a lens without zoom the two are equal. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFLensMaxMM;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFLensMinMM;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFWhiteBalanceIndex;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFFlashExposureComp;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyCIFFMeasuredEV;  /* newer systems only */

/* {MakerNikon} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonISOSetting;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonColorMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonQuality;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonWhiteBalanceMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonSharpenMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonFocusMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonFlashSetting;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonISOSelection;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonFlashExposureComp;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonImageAdjustment;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonLensAdapter;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonLensType;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonLensInfo;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonFocusDistance;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonDigitalZoom;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonShootingMode;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonCameraSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerNikonShutterCount;  /* newer systems only */

/* {MakerCanon} */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonOwnerName;  /* newer systems only */
/* Three other families here, DNG, CIFF and the maker family above, also declare a camera serial
   number. Without the family prefix the key texts coincide, so the enclosing dictionary decides
   which value is read. */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonCameraSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonImageSerialNumber;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonFlashExposureComp;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonContinuousDrive;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonLensModel;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonFirmware;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImagePropertyMakerCanonAspectRatioInfo;  /* newer systems only */

#endif /* ZEK_IMAGEIO_CGIMAGEPROPERTIES_H */
