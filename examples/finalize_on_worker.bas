' Converts a photo to PNG with FinalizeMT: the encoding runs on a worker
' while the host's thread keeps getting control, and counts how often.
'   ./zek run examples/finalize_on_worker.bas photo.jpg OUT.png
Dim source As CGImageSourceZEK = CGImageSourceZEK.CreateWithFile(New FolderItem(Args(1)))
If source Is Nil Or source.Count = 0 Then
  Print "not an image: " + Args(1)
  Return
End If
Dim out As New CGImageDestinationZEK(New FolderItem(Args(2)), "public.png", 1)
out.AddImageFromSource(source, 0)

Dim yieldsBefore As Int64 = HostYieldCount
Dim started As Double = Microseconds
Dim written As Boolean = out.FinalizeMT
Dim waited As Double = (Microseconds - started) / 1000
Dim yields As Int64 = HostYieldCount - yieldsBefore

If written Then Print "written: " + New FolderItem(Args(2)).Name Else Print "not written"
Print "the host got control " + Str(yields) + " times while the worker encoded"
If yields > 0 Then Print "about every " + Format(waited / yields, "0.0") + " ms"
