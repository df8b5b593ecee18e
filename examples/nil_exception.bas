' The plugin raises NilObjectException when it is handed nothing to work
' on; a program catches it like any other exception of the host.
'   ./zek run examples/nil_exception.bas
Dim missing As FolderItem ' never set: Nil

Try
  Dim source As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(missing)
  Print "not reached"
Catch e As NilObjectException
  Print "CreateWithFile: " + e.Message
End Try

Dim out As CGImageDestinationZEK = CGImageDestinationZEK.CreateWithData("public.png", 1)
Try
  out.AddImageFromSource(Nil, 0)
Catch e As NilObjectException
  Print "AddImageFromSource: " + e.Message
Finally
  Print "the destination is still usable: " + Str(Not (out Is Nil))
End Try

Try
  out.AddImage(Nil)
Catch e As RuntimeException ' NilObjectException is a RuntimeException
  Print "AddImage: " + e.Message + " (" + Str(e IsA NilObjectException) + ")"
End Try

Try
  Call CGImageSourceZEK.CreateWithURL("")
Catch e As NilObjectException
  Print "CreateWithURL: " + e.Message
End Try
