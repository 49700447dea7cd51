#pragma once

#include "model/ModelNeighbours.h"

// The font catalog as the model's neighbour: the catalog rows are searched,
// the catalog started, loaded and turned into rows, and a catalog row's tags
// listed by the model's own catalog operations. The program's model is made
// with these; a model made without them has no catalog.
namespace CatalogNeighbours {

// Fills the catalog's entries, leaving the others as they are.
void fill(ModelNeighbours& neighbours);
ModelNeighbours make();

} // namespace CatalogNeighbours
