' Feeds a file to an incremental image source 4 KB at a time, as bytes
' arriving from a network would, and reports its status along the way.
' UpdateData takes all the bytes received so far, not only the new ones.
'   ./zek run examples/incremental.bas photo.jpg
Dim file As New FolderItem(Args(1))
Dim stream As BinaryStream = BinaryStream.Open(file)
Dim source As CGImageSourceZEK = CGImageSourceZEK.CreateIncremental(Nil)
Dim received As String
Dim fed As Int64 = 0
Dim lastStatus As Integer = 1
Do Until stream.EOF
  Dim chunk As String = stream.Read(4096)
  received = received + chunk
  fed = LenB(received)
  source.UpdateData(received, stream.EOF)
  Dim status As Integer = source.Status
  If status <> lastStatus Then
    Select Case status
    Case CGImageSourceZEK.kCGImageStatusComplete
      Print Str(fed) + " bytes: complete"
    Case CGImageSourceZEK.kCGImageStatusIncomplete
      Print Str(fed) + " bytes: incomplete, " + Str(source.Count) + " image(s) known"
    Case CGImageSourceZEK.kCGImageStatusReadingHeader
      Print Str(fed) + " bytes: reading the header"
    Case Else
      Print Str(fed) + " bytes: status " + Str(status)
    End Select
    lastStatus = status
  End If
Loop
stream.Close
Print "type " + source.Type + ", " + Str(source.Count) + " image, " + Str(fed) + " of " + Str(file.Length) + " bytes"
Dim props As Dictionary = source.PropertiesAtIndex(0)
Print "size " + Str(props.Value(CGImageSourceZEK.kCGImagePropertyPixelWidth)) + "x" + _
      Str(props.Value(CGImageSourceZEK.kCGImagePropertyPixelHeight))
