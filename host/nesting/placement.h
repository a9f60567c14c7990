// Where an engine placement puts a part, for everything that shows or
// carries out a layout (the apply step and the nester window's preview).
// The engine's (x, y) is the corner of the part's outline box after the
// outline is mirrored (x -> -x) and then turned counter-clockwise, so the
// turn may be about any point: the box corner fixes the place. Platform-free.
#pragma once

#include <vector>

#include "engine/portable/geom_types.h"

namespace qknest {

using qne::Box;
using qne::Vertex;

// The document position of a placement's corner: the engine's (x, y) is
// measured from frameOrigin, and that origin is moved to the sheet's base.
inline Vertex PlacementCorner(const Vertex& sheetBase, const Vertex& frameOrigin, double x, double y) {
    return {(sheetBase.x - frameOrigin.x) + x, (sheetBase.y - frameOrigin.y) + y};
}

// A part's points as the placement moves them: mirrored and turned about the
// centre of the part's box, then shifted so that the turned outline's box
// corner lands on the placement's corner.
class PartPlacer {
public:
    PartPlacer(const Box& partBox, bool mirrored, double degrees);
    // Mirrored and turned only.
    Vertex Turn(const Vertex& p) const;
    // Sets the shift from the outline's rings: their turned box corner goes
    // to corner. Without outline points the part's own corner is turned.
    void Anchor(const std::vector<const std::vector<Vertex>*>& outline, const Vertex& corner);
    Vertex operator()(const Vertex& p) const {
        const Vertex t = Turn(p);
        return {t.x + dx_, t.y + dy_};
    }

private:
    double cx_, cy_, s_, c_;
    bool mirrored_;
    double dx_ = 0.0, dy_ = 0.0;
};

}  // namespace qknest
