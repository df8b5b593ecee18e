' Makes three photos in FOLDER, writes a thumbnail of each into FOLDER/thumbs
' and prints a table of their dates and cameras.
'   ./zek run examples/batch_thumbnails.bas FOLDER

' A width x height picture (a gradient in the given tint) as BMP bytes.
Function Picture(width As Integer, height As Integer, tint As Integer) As String
  Dim rowBytes As Integer = ((width * 3 + 3) \ 4) * 4
  Dim size As Integer = 54 + rowBytes * height
  Dim m As New MemoryBlock(size)
  m.Byte(0) = Asc("B")
  m.Byte(1) = Asc("M")
  m.UInt32Value(2) = size
  m.UInt32Value(10) = 54
  m.UInt32Value(14) = 40
  m.UInt32Value(18) = width
  m.UInt32Value(22) = height
  m.UInt16Value(26) = 1
  m.UInt16Value(28) = 24
  For y As Integer = 0 To height - 1
    For x As Integer = 0 To width - 1
      Dim at As Integer = 54 + y * rowBytes + x * 3
      m.Byte(at) = (x * 255) \ width
      m.Byte(at + 1) = (y * 255) \ height
      m.Byte(at + 2) = tint
    Next
  Next
  Return m.StringValue(0, size)
End Function

' Writes a JPEG with a camera and a date in its Exif.
Sub MakePhoto(file As FolderItem, tint As Integer, taken As String, make As String, model As String)
  Dim tiff As New Dictionary
  tiff.Value(CGImageSourceZEK.kCGImagePropertyTIFFMake) = make
  tiff.Value(CGImageSourceZEK.kCGImagePropertyTIFFModel) = model
  Dim exif As New Dictionary
  exif.Value(CGImageSourceZEK.kCGImagePropertyExifDateTimeOriginal) = taken
  Dim properties As New Dictionary
  properties.Value(CGImageSourceZEK.kCGImagePropertyTIFFDictionary) = tiff
  properties.Value(CGImageSourceZEK.kCGImagePropertyExifDictionary) = exif
  Dim bmp As CGImageSourceZEK = CGImageSourceZEK.CreateWithData(Picture(160, 120, tint))
  Dim out As CGImageDestinationZEK = CGImageDestinationZEK.CreateWithFile(file, "public.jpeg", 1)
  out.AddImageFromSource(bmp, 0, properties)
  If Not out.Finalize Then Raise New RuntimeException("could not write " + file.Name)
End Sub

Dim folder As New FolderItem(Args(1))
folder.CreateFolder
Dim photos() As FolderItem
photos.Append folder.Child("harbour.jpg")
photos.Append folder.Child("market.jpg")
photos.Append folder.Child("summit.jpg")
MakePhoto(photos(0), 40, "2023:07:14 08:15:00", "ZEK Optics", "Sample One")
MakePhoto(photos(1), 140, "2024:01:02 12:30:45", "Harbour Cameras", "HC-2")
MakePhoto(photos(2), 240, "2024:09:30 17:05:10", "ZEK Optics", "Sample Two")

Dim thumbs As FolderItem = folder.Child("thumbs")
thumbs.CreateFolder
Dim options As New Dictionary
options.Value(CGImageSourceZEK.kCGImageSourceCreateThumbnailFromImageAlways) = True
options.Value(CGImageSourceZEK.kCGImageSourceThumbnailMaxPixelSize) = 64

Print Left("file" + "              ", 14) + Left("taken" + "                     ", 21) + "camera"
For Each photo As FolderItem In photos
  Dim source As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(photo)
  Dim props As Dictionary = source.PropertiesAtIndex(0)
  Dim exif As Dictionary = props.Lookup(CGImageSourceZEK.kCGImagePropertyExifDictionary, New Dictionary)
  Dim tiff As Dictionary = props.Lookup(CGImageSourceZEK.kCGImagePropertyTIFFDictionary, New Dictionary)
  Dim taken As String = exif.Lookup(CGImageSourceZEK.kCGImagePropertyExifDateTimeOriginal, "?")
  Dim camera As String = tiff.Lookup(CGImageSourceZEK.kCGImagePropertyTIFFMake, "?") + " " + _
                         tiff.Lookup(CGImageSourceZEK.kCGImagePropertyTIFFModel, "")

  Dim thumb As CGImageZEK = source.CreateThumbnailAtIndex(0, options)
  Dim out As CGImageDestinationZEK = CGImageDestinationZEK.CreateWithFile(thumbs.Child(photo.Name), "public.jpeg", 1)
  out.AddImage(thumb)
  If Not out.Finalize Then Print "could not write the thumbnail of " + photo.Name
  Print Left(photo.Name + "              ", 14) + Left(taken + "                     ", 21) + camera
Next

Dim check As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(thumbs.Child("market.jpg"))
Dim size As Dictionary = check.PropertiesAtIndex(0)
Print "thumbnails: " + Str(size.Value(CGImageSourceZEK.kCGImagePropertyPixelWidth)) + "x" + _
      Str(size.Value(CGImageSourceZEK.kCGImagePropertyPixelHeight))
