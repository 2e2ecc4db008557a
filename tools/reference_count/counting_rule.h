// The counting rule written pixel by pixel, as plainly as it is stated: the reference that the
// tests' literal analysis and the simulated sensor's ground truth both count with. The program
// and the counter never use it; their fast analysis must agree with it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace reference_count {

// Every bright pixel (non-zero) of a w x h mask, in scan order, seeds a fill that goes right, left
// and down (pushed in that order, the last pushed taken first). Its centre lies halfway between the
// last pixels pushed right and left, and halfway between the seed's row and the row of the last
// pixel pushed down. The centre is set bright again (255), so that the scan and later fills meet
// it like a bright pixel; at the end `bright` is 255 at every counted centre and 0 elsewhere.
// The visitor sees each fill begin (`Begin(fill)`, fills numbered from 0), each pixel it takes in,
// a centre of an earlier fill included (`Take(fill, v)`), and its centre before that is set
// (`End(fill, centre)`). Stack is the container a fill's stack is made of, fresh for each fill.
template <class Stack, class Visitor>
void Fill(std::vector<std::uint8_t>& bright, int w, int h, Visitor& visitor) {
    const int P = w * h;
    int fill = 0;
    for (int i = 0; i < P; ++i) {
        if (bright[i] == 0) continue;
        visitor.Begin(fill);
        Stack stack;
        stack.push_back(i);
        int right = i, left = i, row = i;
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            visitor.Take(fill, v);
            bright[v] = 0;
            if ((v + 1) % w != 0 && bright[v + 1] != 0) stack.push_back(right = v + 1);
            if (v % w != 0 && bright[v - 1] != 0) stack.push_back(left = v - 1);
            if (v + w < P && bright[v + w] != 0) stack.push_back(row = v + w);
        }
        const int cx = static_cast<int>(((left % w) + (right % w)) * 0.5);
        const int cy = static_cast<int>(((i / w) + (row / w)) * 0.5);
        visitor.End(fill, cy * w + cx);
        bright[cy * w + cx] = 255;
        ++fill;
    }
}

// What the rule counts, each centre with the bright pixels of the fills whose marks ended there:
// a fill that takes in a centre takes over its pixels, and fills whose centres land on one pixel
// count as one. In scan order of the centres; each pixel is y * w + x.
struct CountedArea {
    int centre;
    std::vector<int> pixels;
};

inline std::vector<CountedArea> CountedAreas(std::vector<std::uint8_t> bright, int w, int h) {
    struct Owners {
        std::vector<std::uint8_t> uncounted;   // bright and not yet in any fill's pixels
        std::vector<int> owner;                // the fill whose pixels a centre carries
        std::vector<std::vector<int>> pixels;  // per fill

        void Begin(int) { pixels.emplace_back(); }
        void Take(int fill, int v) {
            if (owner[v] >= 0) {
                auto& from = pixels[owner[v]];
                pixels[fill].insert(pixels[fill].end(), from.begin(), from.end());
                from.clear();
                owner[v] = -1;
            }
            if (uncounted[v]) {
                pixels[fill].push_back(v);
                uncounted[v] = 0;
            }
        }
        void End(int fill, int centre) {
            if (owner[centre] >= 0) {
                auto& to = pixels[owner[centre]];
                to.insert(to.end(), pixels[fill].begin(), pixels[fill].end());
                pixels[fill].clear();
            } else {
                owner[centre] = fill;
            }
        }
    };
    const int P = w * h;
    Owners owners{std::vector<std::uint8_t>(P), std::vector<int>(P, -1), {}};
    for (int i = 0; i < P; ++i) owners.uncounted[i] = bright[i] != 0;
    Fill<std::vector<int>>(bright, w, h, owners);
    std::vector<CountedArea> areas;
    for (int j = 0; j < P; ++j) {
        if (bright[j] != 0) areas.push_back({j, std::move(owners.pixels[owners.owner[j]])});
    }
    return areas;
}

}  // namespace reference_count
