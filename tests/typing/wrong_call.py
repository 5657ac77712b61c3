"""A call the stubs must reject: solve takes arrays, not a string."""

import morvane as mvn

x = mvn.solve("not an array", mvn.zeros(2))
