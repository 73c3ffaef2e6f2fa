#pragma once
// 8N1 raw line, no flow control, any baud rate (non-standard rates via BOTHER).
// Returns 0 on success or an errno; *actual receives the rate the driver reports back.
int wmxSetupLine(int fd, int baud, int* actual);
