// Keeps the Windows-only host library non-empty while it grows.
