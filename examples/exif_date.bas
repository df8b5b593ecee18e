' When was this photo taken?   ./zek run examples/exif_date.bas photo.jpg
Dim source As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(New FolderItem(Args(1)))
Dim properties As Dictionary = source.PropertiesAtIndex(0)
Dim exif As Dictionary = properties.Value(CGImageSourceZEK.kCGImagePropertyExifDictionary)
Print exif.Value(CGImageSourceZEK.kCGImagePropertyExifDateTimeOriginal)
