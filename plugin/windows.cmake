# Windows: vexlor32.dll (written by the Windows build work).
