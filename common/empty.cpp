// keeps the library non-empty while modules are added
