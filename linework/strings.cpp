// Finding the strings: the typed ones in one pass, the others by geometry
// through a grid of the open strings' last points, so that a point looks
// only at the strings that end near it.
#include "linework/strings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

namespace linework {

namespace {

constexpr double cos_max_turn = 0.5;          // 60 degrees
constexpr double max_predicted_turn = 0.5236;  // 30 degrees: a sharper turn is not carried on
constexpr double lateral_weight = 2;
constexpr double first_step_weight = 1.5;
constexpr double reach_factor = 2.5;
constexpr std::size_t shots_factor = 4;
constexpr double first_pass_factor = 4;

double median(std::vector<double>& values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Where a string of the geometry stands while its points are joined.
struct State {
    bool open = true;
    bool headed = false;  // it has a direction: two points apart
    double ux = 0, uy = 0;  // the direction of its last step
    double turn = 0;        // radians its last step turned from the one before
    std::uint32_t last = 0;  // place of its last point
    std::uint64_t cell = 0;  // the grid cell it is filed in
};

// The joining of one code's points without string numbers.
class Joiner {
public:
    Joiner(const std::vector<LinePoint>& points, std::vector<LineString>& strings, std::vector<State>& states,
           int code, const Reach& reach)
        : points_(points), strings_(strings), states_(states), code_(code), reach_(reach.distance), shots_(reach.shots),
          cell_(reach.distance > 0 ? reach.distance : 1) {}

    void add(std::uint32_t index) {
        const LinePoint& p = points_[index];
        if (p.mark == Mark::begin) {
            start(index, true);
            return;
        }
        Choice choice = choose(index);
        std::uint32_t joined = 0;
        if (choice.best != none) {
            joined = choice.best;
            extend(joined, index);
        } else if (choice.split != none) {
            joined = split(choice.split, choice.keep_first, index);
        } else {
            joined = start(index, false);
        }
        if (p.mark == Mark::end || p.mark == Mark::close) {
            LineString& string = strings_[joined];
            string.typed = true;
            string.closed = p.mark == Mark::close && string.points.size() >= 3;
            finish(joined);
        }
    }

private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();


    struct Choice {
        std::uint32_t best = none;
        double best_cost = std::numeric_limits<double>::infinity();
        std::uint32_t split = none;
        bool keep_first = false;
        double split_cost = std::numeric_limits<double>::infinity();
    };

    std::int64_t cell_of(double v) const {
        const double c = std::floor(v / cell_);
        constexpr double limit = 4e18;
        return static_cast<std::int64_t>(std::max(-limit, std::min(limit, c)));
    }
    static std::uint64_t key(std::int64_t cx, std::int64_t cy) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32 | static_cast<std::uint32_t>(cy);
    }
    std::uint64_t key_of(const LinePoint& p) const { return key(cell_of(p.x), cell_of(p.y)); }

    std::uint32_t start(std::uint32_t index, bool typed) {
        const auto string = static_cast<std::uint32_t>(strings_.size());
        LineString made;
        made.code = code_;
        made.typed = typed;
        made.points.push_back(index);
        strings_.push_back(std::move(made));
        states_.resize(strings_.size());
        local(string).last = index;
        file_string(string);
        return string;
    }

    // The state of a string of strings_, which holds other codes' too.
    State& local(std::uint32_t string) { return states_[string]; }
    void file_string(std::uint32_t string) {
        State& state = local(string);
        state.cell = key_of(points_[state.last]);
        grid_[state.cell].push_back(string);
    }
    void unfile_string(std::uint32_t string) {
        const auto found = grid_.find(local(string).cell);
        if (found == grid_.end()) return;
        std::vector<std::uint32_t>& here = found->second;
        const auto at = std::find(here.begin(), here.end(), string);
        if (at != here.end()) {
            *at = here.back();
            here.pop_back();
        }
        if (here.empty()) grid_.erase(found);
    }

    // Points the string at its new last step from its last point to index.
    void head(State& state, std::uint32_t from, std::uint32_t to, bool carry_turn) {
        const double dx = points_[to].x - points_[from].x, dy = points_[to].y - points_[from].y;
        const double length = std::hypot(dx, dy);
        if (length > 0) {
            const double ux = dx / length, uy = dy / length;
            double turn = 0;
            if (state.headed && carry_turn) {
                turn = std::atan2(state.ux * uy - state.uy * ux, state.ux * ux + state.uy * uy);
                if (std::fabs(turn) > max_predicted_turn) turn = 0;
            }
            state.ux = ux;
            state.uy = uy;
            state.turn = turn;
            state.headed = true;
        }
        state.last = to;
    }

    void extend(std::uint32_t string, std::uint32_t index) {
        unfile_string(string);
        State& state = local(string);
        head(state, state.last, index, true);
        strings_[string].points.push_back(index);
        file_string(string);
    }

    // The string of two points A, B that point index takes apart: it joins
    // A (keep_first) or B, and the other starts a string of its own.
    std::uint32_t split(std::uint32_t string, bool keep_first, std::uint32_t index) {
        unfile_string(string);
        LineString& taken = strings_[string];
        const std::uint32_t kept = keep_first ? taken.points[0] : taken.points[1];
        const std::uint32_t left = keep_first ? taken.points[1] : taken.points[0];
        taken.points = {kept, index};
        State& state = local(string);
        state.headed = false;
        head(state, kept, index, false);
        file_string(string);
        start(left, false);
        return string;
    }

    void finish(std::uint32_t string) {
        unfile_string(string);
        local(string).open = false;
    }

    Choice choose(std::uint32_t index) {
        const LinePoint& p = points_[index];
        Choice choice;
        const std::int64_t cx = cell_of(p.x), cy = cell_of(p.y);
        // Two cells round: a string of two points whose first point is in
        // reach may end twice as far off.
        for (std::int64_t ix = cx - 2; ix <= cx + 2; ++ix) {
            for (std::int64_t iy = cy - 2; iy <= cy + 2; ++iy) {
                const auto found = grid_.find(key(ix, iy));
                if (found == grid_.end()) continue;
                for (const std::uint32_t string : found->second) weigh(string, index, choice);
            }
        }
        return choice;
    }

    void weigh(std::uint32_t string, std::uint32_t index, Choice& choice) {
        const State& state = local(string);
        if (!state.open || (shots_ > 0 && index - state.last > shots_)) return;
        const LinePoint& p = points_[index];
        const LinePoint& end = points_[state.last];
        const double dx = p.x - end.x, dy = p.y - end.y;
        const double step = std::hypot(dx, dy);
        const std::vector<std::uint32_t>& members = strings_[string].points;
        if (members.size() == 2) {
            // A way to take it apart, should nothing fit.
            const LinePoint& first = points_[members[0]];
            const double to_first = std::hypot(p.x - first.x, p.y - first.y);
            if (to_first <= reach_ && to_first < choice.split_cost) {
                choice.split = string;
                choice.keep_first = true;
                choice.split_cost = to_first;
            }
            if (first.mark != Mark::begin && step <= reach_ && step < choice.split_cost) {
                choice.split = string;
                choice.keep_first = false;
                choice.split_cost = step;
            }
        }
        if (step > reach_) return;
        double cost = first_step_weight * step;
        if (state.headed && step > 0) {
            const double c = std::cos(state.turn), s = std::sin(state.turn);
            const double ux = state.ux * c - state.uy * s, uy = state.ux * s + state.uy * c;
            if ((dx * ux + dy * uy) / step < cos_max_turn) return;
            cost = step + lateral_weight * std::fabs(dx * uy - dy * ux);
        } else if (step == 0) {
            cost = 0;
        }
        if (cost < choice.best_cost) {
            choice.best = string;
            choice.best_cost = cost;
        }
    }

    const std::vector<LinePoint>& points_;
    std::vector<LineString>& strings_;
    std::vector<State>& states_;  // one per string of strings_
    int code_;
    double reach_;
    std::size_t shots_;
    double cell_;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid_;
};

}  // namespace

std::vector<LineString> find_strings(const std::vector<LinePoint>& points, const Reach& reach) {
    std::vector<LineString> strings;
    std::vector<State> states;
    std::map<int, Joiner> joiners;
    std::map<std::pair<int, long>, std::size_t> typed;  // (code, string number) -> its open string
    for (std::uint32_t index = 0; index < points.size(); ++index) {
        const LinePoint& p = points[index];
        if (p.string < 0) {
            auto joiner = joiners.find(p.code);
            if (joiner == joiners.end()) joiner = joiners.emplace(p.code, Joiner(points, strings, states, p.code, reach)).first;
            joiner->second.add(index);
            continue;
        }
        const std::pair<int, long> name{p.code, p.string};
        auto open = typed.find(name);
        if (open != typed.end() && p.mark == Mark::begin) {
            typed.erase(open);
            open = typed.end();
        }
        if (open == typed.end()) {
            LineString made;
            made.code = p.code;
            made.string = p.string;
            made.typed = true;
            open = typed.emplace(name, strings.size()).first;
            strings.push_back(std::move(made));
        }
        LineString& string = strings[open->second];
        string.points.push_back(index);
        if (p.mark == Mark::end || p.mark == Mark::close) {
            string.closed = p.mark == Mark::close && string.points.size() >= 3;
            typed.erase(open);
        }
    }
    std::stable_sort(strings.begin(), strings.end(), [](const LineString& a, const LineString& b) {
        return a.code != b.code ? a.code < b.code : a.points.front() < b.points.front();
    });
    return strings;
}

Reach derive_reach(const std::vector<LinePoint>& points) {
    // The first pass's reach: four times the median distance between two
    // points of one code that follow each other in number order.
    std::vector<double> steps;
    std::unordered_map<int, std::uint32_t> last;
    for (std::uint32_t index = 0; index < points.size(); ++index) {
        const LinePoint& p = points[index];
        const auto before = last.find(p.code);
        if (before != last.end()) {
            const LinePoint& q = points[before->second];
            const double step = std::hypot(p.x - q.x, p.y - q.y);
            if (step > 0 && std::isfinite(step)) steps.push_back(step);
        }
        last[p.code] = index;
    }
    Reach first{first_pass_factor * median(steps), 0};
    if (!(first.distance > 0)) return {};
    steps.clear();
    std::vector<double> shots;
    for (const LineString& string : find_strings(points, first)) {
        if (string.string >= 0) continue;
        for (std::size_t k = 1; k < string.points.size(); ++k) {
            const LinePoint& a = points[string.points[k - 1]];
            const LinePoint& b = points[string.points[k]];
            const double step = std::hypot(b.x - a.x, b.y - a.y);
            if (step > 0) steps.push_back(step);
            shots.push_back(static_cast<double>(string.points[k] - string.points[k - 1]));
        }
    }
    if (steps.empty()) return {};
    return {reach_factor * median(steps), std::max<std::size_t>(shots_factor, shots_factor * static_cast<std::size_t>(median(shots)))};
}

}  // namespace linework
