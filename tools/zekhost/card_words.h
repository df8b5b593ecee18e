// The lines under a contact sheet's thumbnail that are words rather than
// composite values: the camera, the lens and the exposure.
#ifndef ZEKHOST_CARD_WORDS_H
#define ZEKHOST_CARD_WORDS_H

#include <string>

#include "value_model.h"

namespace zekhost {

// "Make Model" from {TIFF} (the make once when the model repeats it).
std::string CameraText(const Node& image);
// {ExifAux} LensModel, else {Exif} LensModel.
std::string LensText(const Node& image);
// "1/250 s  f/5.6  ISO 200  50 mm" from what {Exif} holds, in --human's words.
std::string ExposureText(const Node& image);

}  // namespace zekhost

#endif
