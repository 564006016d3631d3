// Finding the strings: the typed ones in one pass, the others by geometry
// through a grid of the open strings' last points, so that a point looks
// only at the strings that end near it.
#include "linework/strings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "linework/grid.h"

namespace linework {

namespace {

constexpr double cos_max_turn = 0.5;          // 60 degrees
constexpr double max_predicted_turn = 0.5236;  // 30 degrees: a sharper turn is not carried on
constexpr double lateral_weight = 2;
constexpr double first_step_weight = 3;
constexpr double reach_factor = 2.5;
constexpr std::size_t shots_factor = 4;
constexpr double first_pass_factor = 4;
constexpr std::size_t first_pass_shots = 256;  // a string left longer ago is closed in the first pass
constexpr std::size_t max_across = 4;  // the most points of one code a crew shoots across the road at a station

// The value a fraction of the way up values, which it reorders.
double quantile(std::vector<double>& values, double fraction) {
    if (values.empty()) return 0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(values.size() - 1) * fraction);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

double median(std::vector<double>& values) { return quantile(values, 0.5); }

// Where a string of the geometry stands while its points are joined.
struct State {
    bool open = true;
    bool headed = false;  // it has a direction: two points apart
    double ux = 0, uy = 0;  // the direction of its last step
    double turn = 0;        // radians its last step turned from the one before
    double hx = 0, hy = 0;  // where it is heading: its last step turned by turn
    std::uint32_t last = 0;  // place of its last point
    // The shots of its code, counted from 0, of its first and last point:
    // a string whose points are the last shots of its code may have been
    // shot across the road.
    std::uint32_t first_shot = 0, last_shot = 0;
    std::uint64_t cell = 0;  // the grid cell it is filed in
};

// The joining of one code's points without string numbers.
class Joiner {
public:
    // shots: the places in points of the code's points, in number order.
    Joiner(const std::vector<LinePoint>& points, const std::vector<std::uint32_t>& shots,
           std::vector<LineString>& strings, std::vector<State>& states, int code, const Reach& reach)
        : points_(points), shots_of_code_(shots), strings_(strings), states_(states), code_(code),
          reach_(reach.distance), shots_(reach.shots), cell_(reach.distance > 0 ? reach.distance : 1),
          screen_(reach.distance >= 1e-100 && reach.distance <= 1e100),
          beyond_(reach.distance * reach.distance * (1 + 1e-9)) {}

    void run() {
        for (shot_ = 0; shot_ < shots_of_code_.size(); ++shot_) add(shots_of_code_[shot_]);
    }

private:
    void add(std::uint32_t index) {
        const LinePoint& p = points_[index];
        if (p.mark == Mark::begin) {
            start(index, true, shot_);
            return;
        }
        Choice choice = choose(index);
        std::uint32_t joined = 0;
        if (choice.best != none) {
            joined = choice.best;
            extend(joined, index);
        } else if (choice.split != none) {
            joined = take_apart(choice.split, choice.kept, index);
        } else {
            joined = start(index, false, shot_);
        }
        if (p.mark == Mark::end || p.mark == Mark::close) {
            LineString& string = strings_[joined];
            string.typed = true;
            string.closed = p.mark == Mark::close && string.points.size() >= 3;
            finish(joined);
        }
    }

    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    struct Choice {
        std::uint32_t best = none;
        std::uint32_t split = none;  // a string shot across to take apart
        std::uint32_t kept = 0;      // the place in it of the point that keeps the string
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
    static std::uint32_t column_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
    static std::uint32_t row_of(std::uint64_t key) { return static_cast<std::uint32_t>(key); }

    std::uint32_t start(std::uint32_t index, bool typed, std::uint32_t shot) {
        const auto string = static_cast<std::uint32_t>(strings_.size());
        LineString made;
        made.code = code_;
        made.typed = typed;
        made.points.push_back(index);
        strings_.push_back(std::move(made));
        states_.resize(strings_.size());
        State& state = local(string);
        state.last = index;
        state.first_shot = state.last_shot = shot;
        file_string(string);
        return string;
    }

    // The state of a string of strings_, which holds other codes' too.
    State& local(std::uint32_t string) { return states_[string]; }
    void file_string(std::uint32_t string) {
        State& state = local(string);
        state.cell = key_of(points_[state.last]);
        grid_.add(column_of(state.cell), row_of(state.cell), string);
    }
    void unfile_string(std::uint32_t string) {
        const std::uint64_t cell = local(string).cell;
        grid_.remove(column_of(cell), row_of(cell), string);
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
            const double c = std::cos(turn), s = std::sin(turn);
            state.hx = ux * c - uy * s;
            state.hy = ux * s + uy * c;
            state.headed = true;
        }
        state.last = to;
    }

    void extend(std::uint32_t string, std::uint32_t index) {
        unfile_string(string);
        State& state = local(string);
        head(state, state.last, index, true);
        state.last_shot = shot_;
        strings_[string].points.push_back(index);
        file_string(string);
    }

    // Takes apart a string shot across: the point at kept in it and the
    // point index become the string, each other point starts one of its own.
    std::uint32_t take_apart(std::uint32_t string, std::uint32_t kept, std::uint32_t index) {
        unfile_string(string);
        const std::vector<std::uint32_t> members = strings_[string].points;
        strings_[string].points = {members[kept], index};
        State& state = local(string);
        const std::uint32_t first_shot = state.first_shot;
        state.headed = false;
        state.first_shot = first_shot + kept;
        state.last_shot = shot_;
        head(state, members[kept], index, false);
        file_string(string);
        for (std::uint32_t k = 0; k < members.size(); ++k) {
            if (k != kept) start(members[k], false, first_shot + k);
        }
        return string;
    }

    // Whether a string of size points may have been shot across the road
    // just now: no more than four points, none typed, the last shots of its
    // code, one after the other.
    bool young(std::uint32_t string, std::size_t size) const {
        const State& state = states_[string];
        return size <= max_across && !strings_[string].typed && state.last_shot + 1 == shot_ &&
               state.last_shot - state.first_shot + 1 == size;
    }

    void finish(std::uint32_t string) {
        unfile_string(string);
        local(string).open = false;
    }

    // Calls visit(string) for each string filed within two cells of p:
    // a string of two points whose first point is in reach may end twice
    // as far off. With drop, it first takes out of each cell the strings
    // left behind by the shot at index (and so by every later shot: a cell
    // then holds only the strings of the last few shots, and no point looks
    // at more), and visits those that stay. A visit changes no cell, so the
    // strings are visited in the order two passes, one dropping and one
    // visiting, would take them.
    template <typename Visit>
    void near(const LinePoint& p, Visit&& visit, bool drop = false, std::uint32_t index = 0) {
        grid_.around(cell_of(p.x), cell_of(p.y), [&](StringGrid::List& here) {
            if (drop && shots_ != 0) {
                for (std::size_t k = 0; k < here.size();) {
                    if (open(here[k], index)) {
                        ++k;
                        continue;
                    }
                    states_[here[k]].open = false;
                    here[k] = here.back();
                    here.pop_back();
                }
            }
            for (const std::uint32_t string : here) visit(string);
        });
    }

    Choice choose(std::uint32_t index) {
        const LinePoint& p = points_[index];
        Choice choice;
        fits_.clear();
        for (Rivals& rivals : rivals_) rivals.known = false;
        near(
            p,
            [&](std::uint32_t string) {
                if (!open(string, index)) return;
                if (const auto cost = cost_of(string, index)) fits_.emplace_back(*cost, string);
                const std::vector<std::uint32_t>& members = strings_[string].points;
                if (!young(string, members.size())) return;
                // A way to take it apart, should nothing fit.
                for (std::uint32_t k = 0; k < members.size(); ++k) {
                    const LinePoint& member = points_[members[k]];
                    const double dx = p.x - member.x, dy = p.y - member.y;
                    if (beyond_reach(dx, dy)) continue;
                    const double to = std::hypot(dx, dy);
                    if (to <= reach_ && to < choice.split_cost) {
                        choice.split = string;
                        choice.kept = k;
                        choice.split_cost = to;
                    }
                }
            },
            true, index);
        std::sort(fits_.begin(), fits_.end());
        for (const auto& [cost, string] : fits_) {
            if (taken_by_a_later_shot(string, cost)) continue;
            choice.best = string;
            break;
        }
        return choice;
    }

    bool open(std::uint32_t string, std::uint32_t index) const {
        const State& state = states_[string];
        return state.open && (shots_ == 0 || index - state.last <= shots_);
    }

    // The cost of point index continuing string; nothing when it does not
    // fit it.
    std::optional<double> cost_of(std::uint32_t string, std::uint32_t index) const {
        const State& state = states_[string];
        const LinePoint& p = points_[index];
        const LinePoint& end = points_[state.last];
        const double dx = p.x - end.x, dy = p.y - end.y;
        if (beyond_reach(dx, dy)) return std::nullopt;
        const double step = std::hypot(dx, dy);
        if (!(step <= reach_)) return std::nullopt;
        if (step == 0) return 0.0;
        if (!state.headed) return first_step_weight * step;
        if ((dx * state.hx + dy * state.hy) / step < cos_max_turn) return std::nullopt;
        return step + lateral_weight * std::fabs(dx * state.hy - dy * state.hx);
    }

    // Whether a step of dx, dy is plainly longer than the reach, told by
    // its square with a margin far above the rounding of either: hypot,
    // which decides, costs several times as much, and most strings near a
    // point are out of its reach. Reaches whose square could overflow or
    // lose digits are left to hypot alone.
    bool beyond_reach(double dx, double dy) const { return screen_ && dx * dx + dy * dy > beyond_; }

    // Whether one of the next few shots of the code continues string better
    // than cost, and fits no other string better: then it is that shot's,
    // as the crew shoots across the road station by station.
    bool taken_by_a_later_shot(std::uint32_t string, double cost) {
        for (std::size_t ahead = 1; ahead <= max_across && shot_ + ahead < shots_of_code_.size(); ++ahead) {
            const std::uint32_t later = shots_of_code_[shot_ + ahead];
            if (points_[later].mark == Mark::begin) continue;
            const auto theirs = cost_of(string, later);
            if (!theirs || *theirs >= cost) continue;
            const Rivals& rivals = rivals_of(ahead, later);
            const double elsewhere = rivals.string != string ? rivals.best : rivals.second;
            if (!(elsewhere < *theirs)) return true;
        }
        return false;
    }

    // The two lowest costs of the open strings near the shot later,
    // ahead shots on, and the string of the lowest: what any string's rival
    // for that shot offers. Found once a point, as the grid does not change
    // while a point chooses.
    struct Rivals {
        bool known = false;
        double best = std::numeric_limits<double>::infinity();
        double second = std::numeric_limits<double>::infinity();
        std::uint32_t string = none;
    };
    const Rivals& rivals_of(std::size_t ahead, std::uint32_t later) {
        Rivals& rivals = rivals_[ahead];
        if (rivals.known) return rivals;
        rivals = Rivals{};
        rivals.known = true;
        near(points_[later], [&](std::uint32_t other) {
            if (!open(other, later)) return;
            const auto cost = cost_of(other, later);
            if (!cost) return;
            if (*cost < rivals.best) {
                rivals.second = rivals.best;
                rivals.best = *cost;
                rivals.string = other;
            } else if (*cost < rivals.second) {
                rivals.second = *cost;
            }
        });
        return rivals;
    }

    const std::vector<LinePoint>& points_;
    const std::vector<std::uint32_t>& shots_of_code_;
    std::vector<LineString>& strings_;
    std::vector<State>& states_;  // one per string of strings_
    int code_;
    double reach_;
    std::size_t shots_;
    double cell_;
    bool screen_;    // whether beyond_reach may tell a step by its square
    double beyond_;  // a square above this is a step beyond the reach
    std::size_t shot_ = 0;  // the shot of the code being joined, counted from 0
    std::vector<std::pair<double, std::uint32_t>> fits_;  // (cost, string) of the point being joined
    std::array<Rivals, max_across + 1> rivals_;  // by shots ahead, for the point being joined
    StringGrid grid_;
};

}  // namespace

std::vector<LineString> find_strings(const std::vector<LinePoint>& points, const Reach& reach) {
    std::vector<LineString> strings;
    std::map<int, std::vector<std::uint32_t>> untyped;  // code -> its points without a string number
    std::map<std::pair<int, long>, std::size_t> typed;  // (code, string number) -> its open string
    for (std::uint32_t index = 0; index < points.size(); ++index) {
        const LinePoint& p = points[index];
        if (p.string < 0) {
            untyped[p.code].push_back(index);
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
    std::vector<State> states;
    for (const auto& [code, shots] : untyped) Joiner(points, shots, strings, states, code, reach).run();
    std::stable_sort(strings.begin(), strings.end(), [](const LineString& a, const LineString& b) {
        return a.code != b.code ? a.code < b.code : a.points.front() < b.points.front();
    });
    return strings;
}

Reach derive_reach(const std::vector<LinePoint>& points) {
    // The first pass's reach: four times the distance that three in four
    // steps between two points of one code that follow each other in
    // number order stay within. Across the road those steps are short, and
    // several of them may come before one along it.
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
    Reach first{first_pass_factor * quantile(steps, 0.75), first_pass_shots};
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
