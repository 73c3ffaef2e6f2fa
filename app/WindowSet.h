#pragma once
// The windows and services around the main window, built once by the composition root in the
// order of the program's design and owned by Qt through their parent, the main window, except the
// windows that draw through the GPU (cube, resource browser): they are top levels without a parent,
// so that the main window is never composed with OpenGL, and the set deletes them.
#include "app/AppState.h"
#include "app/Platform.h"

namespace wmx {

class TForm1;
class TFirst_Form;
class TAbout_Form;
class TData_Info_Form;
class TDel_Me_Form;
class TView_3D_Form;
class TRes_Updata_Form;
class TChart_Alone_Form;
class TSpectrum_Form;
class T_3D_Chart_Form;
class TAir_Form;
class SaveLoadController;
class SaveLoadHost;
class WebFeed;
class StatusLinks;

struct WindowSet {
    WindowSet() = default;
    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;
    ~WindowSet();

    TFirst_Form* first = nullptr;
    TAbout_Form* about = nullptr;
    TData_Info_Form* dataInfo = nullptr;
    TDel_Me_Form* delMe = nullptr;
    TView_3D_Form* cube = nullptr;
    TRes_Updata_Form* resources = nullptr;
    TChart_Alone_Form* chartAlone = nullptr;
    T_3D_Chart_Form* pointChart = nullptr;
    TAir_Form* indicator = nullptr;
    TSpectrum_Form* spectrum = nullptr;
    SaveLoadController* files = nullptr;  // save, export, capture, load and playback
    WebFeed* web = nullptr;
    StatusLinks* links = nullptr;
};

// Builds every window the platform has pieces for, adds the extension views to the live model in
// the fixed order (cube, indicator, point chart, channel view, spectrum), hands the set to the main window
// and starts the web feed.
void buildWindows(TForm1& form, AppState& state, Platform& platform);

}  // namespace wmx
