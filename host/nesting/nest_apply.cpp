/*
 * Turns the job's last run into an ApplyPlan. It builds the sheet grid from the options and scan,
 * and caps the sheets the run used at the grid's capacity. It finds each sheet's bottom-left base
 * and marks the sheets out of reach. It then turns every placement record on a usable sheet into
 * an ApplyMove with a document corner. Records that are not placed, that sit on a dropped sheet,
 * or that name no scanned part get no move.
 */
#include "host/nesting/nest_apply.h"

#include <cmath>

#include "host/nesting/placement.h"

namespace qknest {

ApplyPlan PlanApply(const NestJob& job) {
    const NestOptions& o = job.options;
    const NestScan& s = job.scan;
    ApplyPlan plan;
    plan.grid = MakeSheetGrid(o, s);
    // A run that reported 0 or 1 sheet still gives one sheet, so bases is never empty and base0
    // below can be read. Example: sheetCount 5 with capacity 3 gives sheets 3 and skipped 2.
    const int used = job.counters.sheetCount > 1 ? job.counters.sheetCount : 1;
    const int capacity = MaxSheets(plan.grid);
    plan.sheets = used < capacity ? used : capacity;
    plan.skipped = used - plan.sheets;

    plan.usable.assign(static_cast<std::size_t>(plan.sheets), 1);
    plan.bases.resize(static_cast<std::size_t>(plan.sheets));
    for (int i = 0; i < plan.sheets; ++i) {
        Vertex& b = plan.bases[static_cast<std::size_t>(i)];
        SheetBase(plan.grid, s.anchorX, s.anchorY, i, b.x, b.y);
        // An unreachable sheet keeps its slot in bases so sheet indices stay aligned; its
        // placements are dropped below.
        if (!SheetReachable(plan.grid, b.x, b.y)) {
            plan.usable[static_cast<std::size_t>(i)] = 0;
            ++plan.unreachable;
        }
    }
    plan.skipped += plan.unreachable;

    const Vertex base0 = plan.bases.front();
    // reduce is stored unchecked; a NaN or infinite value counts as 0 here.
    const double reduce = std::isfinite(o.reduce) ? o.reduce : 0.0;
    for (const NestPlacement& p : job.placements) {
        if (!p.placed || p.sheet < 0 || p.sheet >= plan.sheets || !plan.usable[static_cast<std::size_t>(p.sheet)])
            continue;
        // The engine numbers parts from 1; scan parts are 0-based.
        const int part = p.part - 1;
        if (part < 0 || static_cast<std::size_t>(part) >= s.parts.size()) continue;
        const Vertex b = plan.bases[static_cast<std::size_t>(p.sheet)];
        ApplyMove m;
        m.part = part;
        m.sheet = p.sheet;
        m.mirrored = p.mirrored;
        m.rotate = std::fabs(p.angle) > kAngleEpsilon;
        m.angle = p.angle;
        // The engine's positions are document coordinates for sheet 0 in
        // container mode, else measured from the sheet's reduced corner.
        const Vertex corner = PlacementCorner(b, s.hasContainer ? base0 : Vertex{-reduce, -reduce}, p.x, p.y);
        m.left = corner.x;
        m.bottom = corner.y;
        plan.moves.push_back(m);
    }
    return plan;
}

}  // namespace qknest
