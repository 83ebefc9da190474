#pragma once

// The views the colouring process tests render: an 80-bit Mandelbrot view, a Julia set and a
// deep view, each as vorelle-render's options ending with --maxit N.

#include <string>
#include <vector>

struct TColouringView {
    const char* Name;
    std::vector<std::string> View;
};

inline const std::vector<TColouringView>& ColouringViews() {
    static const std::vector<TColouringView> views = {
        {"Mandelbrot set", {"--view", "-2", "-1.5", "1", "1.5", "--maxit", "300"}},
        {"Julia set", {"--julia", "-0.8", "0.156", "--maxit", "400"}},
        {"deep view",
         {"--center", "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139",
          "--width", "1e-20", "--maxit", "12000"}},
    };
    return views;
}
