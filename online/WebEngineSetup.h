#pragma once
// Call in main() before the QApplication exists. Shares OpenGL contexts (the browser engine
// needs it), and as root only, switches the browser's sandbox off, which refuses to run as root.
namespace wmx {
void prepareWebEngineEnvironment();

// The context every GL user shares with is put in place at start but made (which loads the GL
// driver, tens of MB for a software renderer) only here: before the first browser page or GL
// surface. Harmless without one and when made already.
void ensureSharedGlContext();
}
