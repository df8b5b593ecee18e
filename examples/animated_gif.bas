' Builds an animated GIF frame by frame (a square moving across), with a
' loop count, and reads back what was written.
'   ./zek run examples/animated_gif.bas OUT.gif


' One frame as BMP bytes: a dark field with a bright square at column `at`.
Function Frame(at As Integer) As String
  Dim side As Integer = 48
  Dim rowBytes As Integer = side * 3
  Dim size As Integer = 54 + rowBytes * side
  Dim m As New MemoryBlock(size)
  m.Byte(0) = Asc("B")
  m.Byte(1) = Asc("M")
  m.UInt32Value(2) = size
  m.UInt32Value(10) = 54
  m.UInt32Value(14) = 40
  m.UInt32Value(18) = side
  m.UInt32Value(22) = side
  m.UInt16Value(26) = 1
  m.UInt16Value(28) = 24
  For y As Integer = 0 To side - 1
    For x As Integer = 0 To side - 1
      Dim lit As Boolean = x >= at And x < at + 12 And y >= 18 And y < 30
      Dim p As Integer = 54 + y * rowBytes + x * 3
      If lit Then
        m.Byte(p) = 40
        m.Byte(p + 1) = 200
        m.Byte(p + 2) = 250
      Else
        m.Byte(p + 2) = 30
      End If
    Next
  Next
  Return m.StringValue(0, size)
End Function

Dim frames As Integer = 6
Dim file As New FolderItem(Args(1))
Dim gif As New CGImageDestinationZEK(file, "com.compuserve.gif", frames)

Dim looping As New Dictionary
looping.Value(CGImageSourceZEK.kCGImagePropertyGIFLoopCount) = 3
Dim container As New Dictionary
container.Value(CGImageSourceZEK.kCGImagePropertyGIFDictionary) = looping
gif.SetProperties(container)

Dim delay As New Dictionary
delay.Value(CGImageSourceZEK.kCGImagePropertyGIFDelayTime) = 0.1
Dim frameProperties As New Dictionary
frameProperties.Value(CGImageSourceZEK.kCGImagePropertyGIFDictionary) = delay

For i As Integer = 0 To frames - 1
  Dim source As CGImageSourceZEK = CGImageSourceZEK.CreateWithData(Frame(i * 7))
  gif.AddImage(source.CreateImageAtIndex(0), frameProperties)
Next
If Not gif.Finalize Then
  Print "could not write " + file.Name
  Return
End If

Dim back As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(file)
Dim gifInfo As Dictionary = back.Properties.Value(CGImageSourceZEK.kCGImagePropertyGIFDictionary)
Print file.Name + ": " + back.Type + ", " + Str(back.Count) + " frames, loop count " + _
      Str(gifInfo.Value(CGImageSourceZEK.kCGImagePropertyGIFLoopCount))
Dim first As Dictionary = back.PropertiesAtIndex(0).Value(CGImageSourceZEK.kCGImagePropertyGIFDictionary)
Print "delay of each frame: " + Format(first.Value(CGImageSourceZEK.kCGImagePropertyGIFDelayTime), "0.00") + " s"
