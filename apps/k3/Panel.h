// Panel.h - k3 panel: the plug-in's property page in a frame window of k3's
// own, reached only through COM (ISpecifyPropertyPages, the page's class
// object, IPropertyPage), with k3 as the page's site.
#ifndef K3_APPS_PANEL_H
#define K3_APPS_PANEL_H

#include "CommandLine.h"

namespace k3host {

// [main thread] Runs the panel command: opens the panel (X11) or renders it
// (--render), and saves the state when asked. Throws HostError; answers the
// exit code.
int runPanel(const CommandLine& cl);

} // namespace k3host

#endif // K3_APPS_PANEL_H
