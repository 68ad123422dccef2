; Library member needed only once helper is loaded.
        global  deep
segment code public class=CODE
deep:   retf
