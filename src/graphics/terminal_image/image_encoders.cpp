// The image formats in the order the driver tries them: kitty's protocol
// first, as it sends full colour at any size, then sixel graphics.
#include "graphics/terminal_image/image_encoder.hpp"

#include "graphics/terminal_image/kitty_encoder.hpp"
#include "graphics/terminal_image/sixel_encoder.hpp"

namespace lsq::platform {

std::vector<std::unique_ptr<ImageEncoder>> image_encoders()
{
    std::vector<std::unique_ptr<ImageEncoder>> encoders;
    encoders.push_back(make_kitty_image_encoder());
    encoders.push_back(make_sixel_image_encoder());
    return encoders;
}

} // namespace lsq::platform
