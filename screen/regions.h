// Rectangles of the text page (80 columns a row), copied out and back and
// recoloured. A region is top, left, bottom, right, inclusive, from 1.
#ifndef ROWKEEP_SCREEN_REGIONS_H
#define ROWKEEP_SCREEN_REGIONS_H

#include <stdint.h>

int16_t RegionByteSize(int16_t top, int16_t left, int16_t bottom, int16_t right);
// The buffer takes rows x columns x 2 bytes: character then attribute per
// cell, rows from the top, cells from the left.
void SaveRegion(uint8_t* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right);
void RestoreRegion(const uint8_t* buffer, int16_t top, int16_t left, int16_t bottom, int16_t right);
void SetRegionAttribute(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute);

#endif
