int stubPlaceholder18481;
int main() { }
