#pragma once

#include "CommandLine.h"
#include "FinderTypes.h"

#include <functional>
#include <ostream>
#include <string>

// The lines a --find run prints for a point found: what it is, its digits (as many as its
// checked precision gives), its size and turn, and the precision.
std::string FoundPointText(const TFoundPoint& found);

// The request of the view written with --save-view: the line's size and colours, centred on the
// point at FramingWidth, its limit from --maxit or else ten times the orbit's length.
TRenderRequest FramingRequest(const TCommandLine& line, const TFoundPoint& found);

// Runs the search of a --find line and prints the point to `out`, writing the view file when
// asked. Throws EUsageError when nothing is found, EFinderStopped when stopped, EOutputError when
// the view file cannot be written.
void RunFind(const TCommandLine& line, std::ostream& out, std::ostream& err, bool showProgress,
             const std::function<bool()>& stopRequested);
