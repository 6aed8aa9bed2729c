namespace orvik_lib::config {}
