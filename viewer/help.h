// The help window that F1 opens over the middle of the screen.
#ifndef ROWKEEP_VIEWER_HELP_H
#define ROWKEEP_VIEWER_HELP_H

// The window's rectangle, frame and right shadow included.
const int HelpTop = 4;
const int HelpLeft = 15;
const int HelpBottom = 14;
const int HelpRight = 66;

// Draws the box growing from its centre and writes the key lines into it.
void DrawHelpWindow();
// Saves what the window covers, shows it until a key, puts the screen back.
void ShowHelp();

#endif
