// Our reading side, timed in-process: a 256-pixel thumbnail of a JPEG, its
// full decode, and the per-image properties of every file of a folder.
// Prints "<task> <seconds of the best of 5>".
#include <CoreFoundation/CoreFoundation.h>
#include <ImageIO/ImageIO.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads the whole file as raw bytes. The stream buffer iterators skip no whitespace, so the bytes
// arrive unchanged. A path that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs f the given number of times and returns the shortest run in seconds. The minimum is used
// because other load on the machine can only make a run longer. The start value 1e9 is just larger
// than any real run, and is what comes back if runs is 0.
template <typename F>
double BestOf(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

// The caller owns the returned source. CFDataCreate copies the bytes, so the vector may go away on
// return, and the source holds its own reference to the data, so ours is released here.
CGImageSourceRef SourceFromFile(const std::string& path) {
  // As a file would be opened: read the whole file, then parse.
  const auto bytes = Read(path);
  CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
  CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
  CFRelease(data);
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: read_bench photo.jpg folder\n");
    return 2;
  }
  const std::string photo = argv[1];
  const std::string folder = argv[2];

  const int max = 256;
  CFNumberRef max_number = CFNumberCreate(nullptr, kCFNumberIntType, &max);
  // The first option builds the thumbnail from the full image even when the file embeds a smaller
  // one, and the last applies the photo's orientation.
  const void* keys[] = {kCGImageSourceCreateThumbnailFromImageAlways, kCGImageSourceThumbnailMaxPixelSize,
                        kCGImageSourceCreateThumbnailWithTransform};
  const void* values[] = {kCFBooleanTrue, max_number, kCFBooleanTrue};
  CFDictionaryRef options =
      CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);

  // Each run opens the file again, so nothing kept inside a source carries over from one run to
  // the next.
  const double thumb = BestOf(5, [&] {
    CGImageSourceRef source = SourceFromFile(photo);
    CGImageRef image = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    if (image == nullptr) std::fprintf(stderr, "no thumbnail\n");
    // CGImageRelease accepts NULL, so a failed decode needs no branch here.
    CGImageRelease(image);
    CFRelease(source);
  });
  const double full = BestOf(5, [&] {
    CGImageSourceRef source = SourceFromFile(photo);
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    if (image == nullptr) std::fprintf(stderr, "no image\n");
    CGImageRelease(image);
    CFRelease(source);
  });
  // The folder is listed once, outside the timing, so only reading and parsing are measured.
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      // The leading dot test drops "." and ".." as well as hidden files.
      if (e->d_name[0] != '.') files.push_back(folder + "/" + e->d_name);
    }
    closedir(dir);
  }
  // The time is for one pass over the whole folder, not the average per file.
  const double metadata = BestOf(5, [&] {
    for (const std::string& file : files) {
      CGImageSourceRef source = SourceFromFile(file);
      CFDictionaryRef props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
      if (props != nullptr) CFRelease(props);
      CFRelease(source);
    }
  });
  std::printf("thumbnail %.6f\nfull %.6f\nmetadata %.6f\n", thumb, full, metadata);
  CFRelease(options);
  CFRelease(max_number);
  return 0;
}
